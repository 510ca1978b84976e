"""The network form's place on the page, in headless Chromium: opened by a tap or a click, it lies
clear of the picture, of every key of the keypad and of the page's buttons, on a phone on its side
and upright and on two laptop screens; its controls are the ones a tap at their middle reaches,
its code field takes the focus (the phone's own keyboard) and stays in sight when that keyboard
leaves the page a strip, and closing it gives the layout back.

Usage: page_form_test.py SITE_FOLDER"""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402

SITE = sys.argv[1]
if not os.path.exists(os.path.join(SITE, "index.html")):
    browser.skip_or_fail("the page is not built (%s): Emscripten is missing" % SITE)
SHOT = "/tmp/marza-page-form-shot.png"

# The page's width and height, and whether it is a phone's touch screen (at twice the pixels).
PAGES = [(844, 390, True), (390, 844, True), (1366, 768, False), (1920, 1080, False)]
CONTROLS = ["red-publicos", "red-otro", "red-broker", "red-codigo", "red-anfitrion", "red-unirse"]
# The phone's keyboard open on its side, where it leaves the page this much of its height.
KEYBOARD_LEFT = 160

BUTTONS = ["forma", "entera", "red-abrir", "lector-casilla"]
# Boxes as [left, top, width, height]: the form's, the picture's, each of the keypad's keys and
# of the page's buttons (only those shown).
BOXES = """(() => {
  const box = (e) => { const r = e.getBoundingClientRect();
                       return [r.left, r.top, r.width, r.height]; };
  const boxes = (selector) => Object.fromEntries([...document.querySelectorAll(selector)]
      .filter((e) => e.getClientRects().length > 0).map((e) => [e.dataset.tecla || e.id, box(e)]));
  const form = document.getElementById('red-forma');
  return {form: form.hidden ? null : box(form),
          picture: box(document.getElementById('pantalla')),
          keys: boxes('#teclado button'), buttons: boxes('#botones > *')};
})()"""
# The boxes meet where they share more than a hairline.
CLEAR = """((a, b) => a[0] + a[2] <= b[0] + 0.5 || b[0] + b[2] <= a[0] + 0.5 ||
                  a[1] + a[3] <= b[1] + 0.5 || b[1] + b[3] <= a[1] + 0.5)"""
# What a tap at the middle of each control reaches, and whether it lies inside the page.
REACHED = """((ids) => Object.fromEntries(ids.map((id) => {
  const r = document.getElementById(id).getBoundingClientRect();
  const x = r.left + r.width / 2, y = r.top + r.height / 2;
  const inside = x >= 0 && y >= 0 && x < innerWidth && y < innerHeight;
  const hit = inside ? document.elementFromPoint(x, y) : null;
  return [id, hit === null ? 'outside' : hit.id || hit.tagName];
})))"""
FORM_CLEAR = """(() => { const b = %s; const clear = %s;
  return b.form !== null && clear(b.form, b.picture) &&
         Object.values(b.keys).concat(Object.values(b.buttons)).every((k) => clear(b.form, k));
})()""" % (BOXES, CLEAR)
KEYS_CLEAR = """(() => { const b = %s; const clear = %s;
  return Object.values(b.keys).every((k) => Object.values(b.buttons).every((u) => clear(k, u)));
})()""" % (BOXES, CLEAR)


def fail(message, tab=None):
    browser.fail(message, tab, SHOT)


def press(tab, element_id, touch):
    """A tap or a click at the element's middle, as a finger or the mouse gives it."""
    x, y = tab.evaluate("(() => { const r = document.getElementById(%s).getBoundingClientRect();"
                        " return [r.left + r.width / 2, r.top + r.height / 2]; })()"
                        % json.dumps(element_id))
    if touch:
        tab.call("Input.dispatchTouchEvent", type="touchStart", touchPoints=[{"x": x, "y": y}])
        tab.call("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])
    else:
        for kind in ("mousePressed", "mouseReleased"):
            tab.call("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left",
                     clickCount=1)


def laid_out(tab, width, height, form):
    """Waits for the page's layout at that size, with the form open or closed."""
    want = "%dx%d%s" % (width, height, " forma" if form else "")
    try:
        tab.wait_for("MarzaPage.state().laidOut === %s" % json.dumps(want))
    except TimeoutError:
        fail("the page is never laid out as %r: %r" % (want, tab.evaluate(
            "MarzaPage.state().laidOut")), tab)


def metrics(tab, width, height, touch):
    tab.call("Emulation.setDeviceMetricsOverride", width=width, height=height,
             deviceScaleFactor=2 if touch else 1, mobile=touch)


def check_page(site, width, height, touch):
    where = "%d x %d%s" % (width, height, " (touch)" if touch else "")
    chromium = browser.Browser(width, height)
    tab = chromium.page
    try:
        if touch:
            tab.call("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)
        metrics(tab, width, height, touch)
        tab.open(site.url)
        tab.wait_for("window.MarzaPage && MarzaPage.state().firstFrameMs >= 0", 20)
        laid_out(tab, width, height, False)
        before = tab.evaluate(BOXES)
        if len(before["keys"]) != (30 if touch else 0):
            fail("at %s the keypad shows %s" % (where, sorted(before["keys"])), tab)
        # The page's buttons are where a tap at them lands, clear of the keypad's keys.
        reached = tab.evaluate("%s(%s)" % (REACHED, json.dumps(BUTTONS)))
        if any(reached[id] != id for id in BUTTONS) or not tab.evaluate(KEYS_CLEAR):
            fail("at %s a tap at the page's buttons reaches %s, their boxes %s"
                 % (where, reached, tab.evaluate(BOXES)), tab)

        press(tab, "red-abrir", touch)
        laid_out(tab, width, height, True)
        if not tab.evaluate(FORM_CLEAR):
            fail("at %s the open form lies over the picture or a key: %s"
                 % (where, tab.evaluate(BOXES)), tab)
        reached = tab.evaluate("%s(%s)" % (REACHED, json.dumps(CONTROLS)))
        if any(reached[id] != id for id in CONTROLS):
            fail("at %s a tap at the form's controls reaches %s" % (where, reached), tab)

        # A code refused: the form says so, grows, and still lies clear of everything.
        press(tab, "red-codigo", touch)
        if tab.evaluate("document.activeElement.id") != "red-codigo":
            fail("at %s the code field does not take the focus" % where, tab)
        tab.type("12")
        press(tab, "red-unirse", touch)
        tab.wait_for("document.getElementById('red-error').textContent !== ''")
        try:
            tab.wait_for("%s && %s(['red-error'])['red-error'] === 'red-error'"
                         % (FORM_CLEAR, REACHED))
        except TimeoutError:
            fail("at %s the form's refusal is hidden (%s), or the form lies over the picture or "
                 "a key: %s" % (where, tab.evaluate("%s(['red-error'])" % REACHED),
                                tab.evaluate(BOXES)), tab)

        if touch and width > height:
            # The phone's keyboard, opened for the code, leaves the page a strip: the field
            # being typed in is still where a tap reaches it.
            press(tab, "red-codigo", touch)
            metrics(tab, width, KEYBOARD_LEFT, touch)
            laid_out(tab, width, KEYBOARD_LEFT, True)
            reached = tab.evaluate("%s(['red-codigo'])" % REACHED)["red-codigo"]
            if reached != "red-codigo":
                fail("with the phone's keyboard open the code field is %s" % reached, tab)
            metrics(tab, width, height, touch)
            laid_out(tab, width, height, True)
        browser.keep_screenshot(tab, "/tmp/marza-page-form-%dx%d.png" % (width, height))

        press(tab, "red-abrir", touch)
        laid_out(tab, width, height, False)
        after = tab.evaluate(BOXES)
        if after != before:
            fail("at %s the closed form leaves %s, not %s" % (where, after, before), tab)
    finally:
        chromium.close()


site = browser.Site(SITE)
try:
    for width, height, touch in PAGES:
        check_page(site, width, height, touch)
finally:
    site.close()
print("PASS")
