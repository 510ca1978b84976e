"""The page edition in headless Chromium: the title, each menu step, the help page and back, pixel
for pixel at every cell against the screens the game draws on the scripted console; only changed
cells drawn; keys typed as a keyboard types them (Backspace, Esc, a dead key's letter, ñ); a whole
two-player match whose score table is there after a reload; Ctrl+C and Salir to the end page and
its button; the PC's 4:3 shape; and a browser that refuses storage.

Usage: page_browser_test.py SITE_FOLDER WINDOW_REFERENCE"""

import base64
import glob
import gzip
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402

SITE, REFERENCE = sys.argv[1], sys.argv[2]
if not os.path.exists(os.path.join(SITE, "index.html")):
    browser.skip_or_fail("the page is not built (%s): Emscripten is missing" % SITE)

WORK = tempfile.mkdtemp(prefix="marza-page-")
SHOT = "/tmp/marza-page-test-shot.png"


def fail(message, tab=None):
    browser.fail(message, tab, SHOT)


def reference_screens(name, keys):
    """The screens the game draws on the scripted console once `keys` are read, without the
    cursor: a set of 640 x 400 RGB images."""
    folder = os.path.join(WORK, name)
    os.makedirs(folder)
    subprocess.run([REFERENCE, folder, "20000"] + keys, check=True, timeout=120,
                   stdout=subprocess.DEVNULL)
    screens = set()
    for path in glob.glob(os.path.join(folder, "*-off.ppm")):
        data = open(path, "rb").read()
        screens.add(data[data.index(b"255\n") + 4:])
    return screens


def differing_cells(a, b):
    cells = sorted({(i // 3 % 640 // 8 + 1, i // 3 // 640 // 8 + 1)
                    for i in range(0, len(a), 3) if a[i:i + 3] != b[i:i + 3]})
    return "%d cells differ, first %s" % (len(cells), cells[:8])


def expect_screen(tab, expected, what, seconds=10):
    """Waits until the canvas shows one of the expected screens."""
    until = time.monotonic() + browser.patience(seconds)
    while time.monotonic() < until:
        image = tab.canvas_image()
        if image in expected:
            return image
        time.sleep(0.1)
    nearest = min(expected, key=lambda e: sum(x != y for x, y in zip(e[::3], image[::3])))
    fail("the page does not show %s: %s" % (what, differing_cells(nearest, image)), tab)


def screen_text(tab):
    """The page's cells as text, one line a row, bytes outside ASCII as '?'."""
    return "\n".join("".join(chr(c[0]) if 32 <= c[0] < 127 else "?" for c in row)
                     for row in tab.screen())


def wait_text(tab, text, seconds=10):
    until = time.monotonic() + browser.patience(seconds)
    while time.monotonic() < until:
        if text in screen_text(tab):
            return
        time.sleep(0.05)
    fail("the page never shows %r:\n%s" % (text, screen_text(tab)), tab)


def started(tab):
    tab.wait_for("window.MarzaPage && MarzaPage.state().firstFrameMs >= 0", 20)


def canvas_box(tab):
    return tab.evaluate("(() => { const r = document.getElementById('pantalla')"
                        ".getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; })()")


def colours_shown(tab, box):
    """How many colours the screenshot shows inside the box: the PC's at most when each image
    pixel is drawn as whole device pixels (a smooth stretch mixes them into many more)."""
    # The settings' buttons may lie over the picture's corner, their letters smoothed.
    tab.evaluate("document.getElementById('botones').style.visibility = 'hidden'")
    shot = base64.b64decode(tab.call("Page.captureScreenshot", format="png")["data"])
    tab.evaluate("document.getElementById('botones').style.visibility = ''")
    left, top, width, height = (int(round(v)) for v in box)
    counted = subprocess.run(["convert", "png:-", "-crop", "%dx%d+%d+%d" % (width, height, left, top),
                              "-format", "%k", "info:"], input=shot, capture_output=True,
                             check=True, timeout=60)
    return int(counted.stdout)


# Pages of other sizes: the largest whole scale while it fills 85% of the page's width or height,
# otherwise the largest picture that fits, centred on black: the page's width, its height and
# the picture's box.
SCALES = [
    (1400, 900, [60, 50, 1280, 800]),     # scale 2 fills 91% of the width: cell for cell
    (2000, 1300, [40, 50, 1920, 1200]),   # scale 3
    (1366, 768, [68, 0, 1229, 768]),      # scale 1 would fill half: the whole height instead
    (1920, 1080, [96, 0, 1728, 1080]),    # scale 2 would fill 67% and 74%
    (844, 390, [110, 0, 624, 390]),       # a phone on its side (the keypad only where touched)
]


def resize(tab, width, height):
    tab.call("Emulation.setDeviceMetricsOverride", width=width, height=height,
             deviceScaleFactor=1, mobile=False)
    tab.wait_for("innerWidth === %d && innerHeight === %d" % (width, height))


def check_scales(tab):
    for width, height, want in SCALES:
        resize(tab, width, height)
        # The page may be laid out at a size on the way to the new one (its width first, say):
        # the whole box is waited for, and judged below if it never comes.
        try:
            tab.wait_for("(() => { const r = document.getElementById('pantalla')"
                         ".getBoundingClientRect(); return [r.left, r.top, r.width, r.height]"
                         ".map(Math.round).join() === '%s'; })()" % ",".join(map(str, want)))
        except TimeoutError:
            pass
        box = canvas_box(tab)
        if [round(v) for v in box] != want:
            fail("at %d x %d the picture is at %s, not %s" % (width, height, box, want), tab)
        if want[2] < 0.85 * width and want[3] < 0.85 * height:
            fail("at %d x %d the picture fills less than 85%% of the page" % (width, height), tab)
        expect_screen(tab, title, "the title at %d x %d" % (width, height))
        colours = colours_shown(tab, box)
        if colours > 16:
            fail("at %d x %d the picture is not drawn to the nearest pixel: %d colours"
                 % (width, height, colours), tab)
    # The setting keeps whole scales, and is remembered.
    resize(tab, 1366, 768)
    tab.evaluate("document.getElementById('entera').click(), true")
    tab.wait_for("MarzaPage.state().shown === 1")
    if canvas_box(tab) != [363, 184, 640, 400]:
        fail("with whole scales at 1366 x 768 the picture is at %s" % canvas_box(tab), tab)
    if tab.evaluate("document.getElementById('entera').getAttribute('aria-pressed')") != "true":
        fail("the whole-scale button does not say that it is on", tab)
    load_again(tab, lambda: tab.call("Page.reload"))
    if tab.evaluate("MarzaPage.state().shown") != 1:
        fail("the whole-scale setting is not remembered after a reload", tab)
    tab.evaluate("document.getElementById('entera').click(), true")
    tab.wait_for("MarzaPage.state().shown === 1.92")
    resize(tab, 1400, 1000)
    tab.wait_for("MarzaPage.state().scale === 2 && MarzaPage.state().shown === 2")
    expect_screen(tab, title, "the title at 1400 x 1000")


# Keys no screen reads, as a keyboard gives them: key, virtual key code, modifiers (1 Alt, 8 Shift).
BROWSER_KEYS = [("Tab", 9, 0), ("Tab", 9, 8), ("F1", 112, 0), ("F3", 114, 0), ("F6", 117, 0),
                ("F7", 118, 0), ("F10", 121, 0), ("ArrowLeft", 37, 1), ("d", 68, 1),
                ("f", 70, 1), ("Home", 36, 1)]


def check_browser_keys(tab):
    """Each key no screen reads reaches the browser unprevented and leaves the game as it was;
    Tab reaches the settings' buttons, which Enter presses, and the game's keys still work."""
    tab.evaluate("window.keysSeen = []; window.addEventListener('keydown', (e) => keysSeen.push("
                 "[e.key, e.defaultPrevented])), true")
    for key, code, modifiers in BROWSER_KEYS:
        tab.key(key, code=None, modifiers=modifiers, key_code=code)
        tab.evaluate("document.activeElement.blur(), true")  # Tab moved the focus: back to the page
    seen = tab.evaluate("keysSeen")
    taken = [k for k in seen if k[1]]
    if len(seen) != len(BROWSER_KEYS) or taken:
        fail("the page takes keys that no screen reads: %s" % seen, tab)
    tab.wait_for("MarzaPage.state().queued === 0 && MarzaPage.state().waiting")
    # Still the title with Ayuda lit, its border in either of the patterns it turns between
    # every other pass: the text of the screen before the keys may have turned meanwhile.
    if tab.canvas_image() not in lit_only[4]:
        fail("a key that no screen reads changed the screen", tab)
    tab.key("Tab", key_code=9)
    if tab.evaluate("document.activeElement.id") != "forma":
        fail("Tab does not reach the shape's button", tab)
    label = tab.evaluate("document.getElementById('forma').getAttribute('aria-label')")
    if "4:3" not in label:
        fail("the shape's button says %r" % label, tab)
    tab.press("Enter")
    tab.wait_for("MarzaPage.state().aspect")
    tab.press("Enter")
    tab.wait_for("!MarzaPage.state().aspect")
    tab.key("Tab", key_code=9)
    if tab.evaluate("document.activeElement.id") != "entera":
        fail("Tab does not reach the whole-scale button", tab)
    tab.evaluate("document.activeElement.blur(), true")
    tab.evaluate("keysSeen = []")
    # The buttons, shown by the mouse, go at once when a key is typed for the game: they lie over
    # the rows where the question and its answer are.
    tab.call("Input.dispatchMouseEvent", type="mouseMoved", x=300, y=300)
    tab.wait_for("!document.body.classList.contains('quieto')")
    # The menu takes a key a pass: each arrow's screen is waited for, Ayuda lit being the one
    # before them too.
    tab.press("ArrowDown")
    if not tab.evaluate("document.body.classList.contains('quieto')"):
        fail("the settings' buttons stay over the picture while the game is played by keys", tab)
    expect_screen(tab, creditos_only, "the title with Creditos lit after the browser's keys")
    tab.press("ArrowUp")
    if tab.evaluate("keysSeen.map(k => k[1]).join()") != "true,true":
        fail("the arrows do not go to the game: %s" % tab.evaluate("keysSeen"), tab)
    expect_screen(tab, lit_only[4], "the title with Ayuda lit again")


# Both players' fleet (size, H or V, cell), its cells, and cells of water: player 1 sinks player
# 2's fleet in 20 shots while player 2 shoots the water.
FLEET = ["4HA1", "3HA6", "3HC1", "2HC5", "2HC8", "2HE1", "1HE4", "1VE6", "1HE8", "1HE10"]
SHIPS = ["A1", "A2", "A3", "A4", "A6", "A7", "A8", "C1", "C2", "C3", "C5", "C6", "C8", "C9",
         "E1", "E2", "E4", "E6", "E8", "E10"]
WATER = ["J%d" % n for n in range(1, 11)] + ["I%d" % n for n in range(1, 9)]


class Keypad:
    """The page's on-screen keypad, tapped with emulated touches at each key's middle."""

    def __init__(self, tab):
        self.tab = tab
        self.places = {}

    def find(self):
        self.places = self.tab.evaluate(
            "Object.fromEntries([...document.querySelectorAll('#teclado button')].map(b => {"
            " const r = b.getBoundingClientRect(); return [b.dataset.tecla || b.id,"
            " [r.left + r.width / 2, r.top + r.height / 2, r.width, r.height]]; }))")

    def tap(self, *keys):
        for key in keys:
            x, y = self.places[key][:2]
            self.tab.call("Input.dispatchTouchEvent", type="touchStart",
                          touchPoints=[{"x": x, "y": y}])
            self.tab.call("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])

    def tap_text(self, text):
        """Taps each character of `text`, a letter or digit of the keypad."""
        self.tap(*text)

    def type_name(self, name):
        """Opens the phone's keyboard with the keypad's key, and types the name on it."""
        self.tap("abc")
        self.tab.wait_for("document.activeElement === document.getElementById('escribir')")
        self.tab.call("Input.insertText", text=name)


def play_by_taps(tab, keypad, rotate):
    """A whole two-player match by taps on the keypad and the phone's keyboard; `rotate()` turns
    the phone once the first fleet is placed."""
    keypad.find()
    keypad.tap("ArrowDown", "ArrowDown", "Enter")  # 2 Jugadores
    wait_text(tab, "Meta su nombre jugador 1 (maximo 16 caracteres):", 15)
    keypad.type_name("Ana")
    wait_text(tab, "(maximo 16 caracteres): Ana")
    keypad.tap("Enter")
    tab.wait_for("document.activeElement !== document.getElementById('escribir')")
    keypad.tap("M")
    wait_text(tab, "Indique el barco a poner")
    for ship in FLEET:
        keypad.tap_text(ship)
        keypad.tap("Enter", "S")
    wait_text(tab, "Meta su nombre jugador 2 (maximo 16 caracteres):")
    rotate()
    keypad.find()
    keypad.type_name("Bea")
    keypad.tap("Enter", "M")
    wait_text(tab, "Indique el barco a poner")
    for ship in FLEET:
        keypad.tap_text(ship)
        keypad.tap("Enter", "S")
    wait_text(tab, "Meta las coordenadas (Ejemplo: A10):")
    for turn in range(7):
        for cell in SHIPS[turn * 3:turn * 3 + 3]:
            keypad.tap_text(cell)
            keypad.tap("Enter", "Enter")
        if turn == 6:
            break
        wait_text(tab, "Jugador 1, por favor deje el turno a Jugador 2")
        keypad.tap("Enter")
        wait_text(tab, "Meta las coordenadas")
        for cell in WATER[turn * 3:turn * 3 + 3]:
            keypad.tap_text(cell)
            keypad.tap("Enter", "Enter")
        wait_text(tab, "Jugador 2, por favor deje el turno a Jugador 1")
        keypad.tap("Enter")
        wait_text(tab, "Meta las coordenadas")
    wait_text(tab, "Jugador 1, has vencido a Jugador 2")
    keypad.tap("Enter")
    wait_text(tab, "Quieren jugar otra partida mas?")
    keypad.tap("N")
    wait_text(tab, "Marzabelquintor.")


def check_phone(site_folder):
    """A phone with a touch screen: on its side, the picture as tall as the page and the keypad
    on both sides; upright, the picture across the top and the keypad below. A whole match by
    taps across both. Then, the site kept after that one visit, the page starts and plays with
    no server at all, and a network match says that it needs a network."""
    phone_site = browser.Site(site_folder)
    phone = browser.Browser(844, 390)
    try:
        tab = phone.page
        tab.call("Runtime.enable")
        tab.call("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)
        tab.call("Emulation.setDeviceMetricsOverride", width=844, height=390, deviceScaleFactor=2,
                 mobile=True)
        tab.open(phone_site.url)
        started(tab)
        if not tab.evaluate("MarzaPage.state().touch"):
            fail("a touch screen gets no keypad", tab)
        keypad = Keypad(tab)
        keypad.find()
        box = canvas_box(tab)
        if round(box[3]) != 390 or round(box[2]) != 624:
            fail("on its side the phone's picture is %s, not 624 x 390" % box, tab)
        over = [k for k, p in keypad.places.items() if p[0] + p[2] / 2 > box[0] + 1 and
                p[0] - p[2] / 2 < box[0] + box[2] - 1]
        if over:
            fail("keys over the picture: %s" % over, tab)
        browser.keep_screenshot(tab, "/tmp/marza-page-phone-side.png")

        def rotate():
            tab.call("Emulation.setDeviceMetricsOverride", width=390, height=844,
                     deviceScaleFactor=2, mobile=True)
            tab.wait_for("innerWidth === 390 && document.body.classList.contains('vertical')")
            upright = canvas_box(tab)
            if [round(v) for v in upright] != [0, 0, 390, 244]:
                fail("upright the phone's picture is %s, not across the top" % upright, tab)
            browser.keep_screenshot(tab, "/tmp/marza-page-phone-upright.png")

        play_by_taps(tab, keypad, rotate)

        tab.wait_for("navigator.serviceWorker.ready.then(() => caches.open('marzabelquintor'))"
                     ".then((c) => c.keys()).then((k) => k.length >= 8)", 20)
        phone_site.close()
        phone_site = None
        load_again(tab, lambda: tab.call("Page.reload"))
        keypad.find()
        keypad.tap("ArrowDown")
        expect_screen(tab, lit_only[1], "the title with 1 Jugador lit, offline")
        address = site_address(tab) + "?host&relay=ws://127.0.0.1:9/"
        load_again(tab, lambda: tab.open(address))
        wait_text(tab, "La partida por red necesita conexi", 20)
        keypad.tap("Enter")
        expect_screen(tab, title, "the title after the network match offline")
        thrown = [e["params"]["exceptionDetails"] for e in tab.events
                  if e.get("method") == "Runtime.exceptionThrown"]
        if thrown:
            fail("the phone's page threw: %s" % str(thrown[0])[:400])
    finally:
        phone.close()
        if phone_site is not None:
            phone_site.close()


def load_again(tab, load):
    """Loads the page again through `load()`, and waits for the new page's first frame."""
    tab.evaluate("window.beforeReload = true")
    load()
    until = time.monotonic() + browser.patience(20)
    while time.monotonic() < until:
        try:
            if tab.evaluate("!window.beforeReload && !!window.MarzaPage"):
                break
        except RuntimeError:  # asked while the old page went
            pass
        time.sleep(0.05)
    started(tab)


def site_address(tab):
    return tab.evaluate("location.origin + location.pathname")


def check_serving(url):
    """The site as `make play-web` serves it: to a browser that takes gzip, each file's gzip with
    the file's own type; to one that does not, the file itself; an unchanged file revalidated
    with its tag; nothing outside the folder."""
    cases = [  # path, Accept-Encoding, type, compressed
        ("marzabelquintor.wasm", "gzip, deflate, br", "application/wasm", True),
        ("marzabelquintor.js", "gzip", "text/javascript; charset=utf-8", True),
        ("", "gzip", "text/html; charset=utf-8", True),
        ("?host&relay=ws://127.0.0.1:9/", "gzip", "text/html; charset=utf-8", True),
        ("manifest.webmanifest", "br;q=1, gzip;q=0.5", "application/manifest+json", True),
        ("marzabelquintor.wasm", "", "application/wasm", False),
        ("marzabelquintor.wasm", "gzip;q=0", "application/wasm", False),
        ("marzabelquintor.png", "gzip", "image/png", False),
    ]
    for path, encodings, kind, compressed in cases:
        request = urllib.request.Request(url + path, headers={"Accept-Encoding": encodings})
        with urllib.request.urlopen(request, timeout=10) as answer:
            body = answer.read()
            headers = answer.headers
        name = path.split("?")[0] or "index.html"
        plain = open(os.path.join(SITE, name), "rb").read()
        got = gzip.decompress(body) if headers.get("Content-Encoding") == "gzip" else body
        if (headers.get("Content-Type") != kind or got != plain or
                (headers.get("Content-Encoding") == "gzip") != compressed or
                headers.get("Vary") != "Accept-Encoding" or
                int(headers.get("Content-Length")) != len(body)):
            fail("%r asked with %r is answered %s, %d bytes" % (path, encodings, dict(headers),
                                                                 len(body)))
        tag = headers.get("ETag")
        again = urllib.request.Request(url + path, headers={"Accept-Encoding": encodings,
                                                            "If-None-Match": tag})
        try:
            urllib.request.urlopen(again, timeout=10)
            fail("%r with its own tag is sent again" % path)
        except urllib.error.HTTPError as answer:
            if answer.code != 304:
                fail("%r with its own tag is answered %d" % (path, answer.code))
    for path in ("../CMakeCache.txt", "%2e%2e/CMakeCache.txt", "nothing.js", "sodium/"):
        try:
            urllib.request.urlopen(url + path, timeout=10)
            fail("%r outside the site is served" % path)
        except urllib.error.HTTPError as answer:
            if answer.code != 404:
                fail("%r outside the site is answered %d" % (path, answer.code))


DOWN = ["down"]
title = reference_screens("title", [])
lit = [reference_screens("down%d" % k, DOWN * k) for k in range(5)]
help_page = reference_screens("help", DOWN * 4 + ["enter"])
lit_only = [lit[k] - lit[k - 1] if k else lit[0] for k in range(5)]
creditos_only = reference_screens("down5", DOWN * 5) - lit[4]
help_only = help_page - lit[4]
if not all(lit_only) or not creditos_only or not help_only:
    fail("the reference screens do not tell the menu's steps apart")

site = browser.Site(SITE)
chromium = browser.Browser(1400, 1000)
tab = chromium.page
try:
    print("-- the site as served: compressed, each file with its type")
    check_serving(site.url)

    print("-- the title, the menu's steps, the help page and back")
    tab.call("Runtime.enable")  # the page's uncaught exceptions are noted as events
    tab.open(site.url)
    started(tab)
    expect_screen(tab, title, "the title")
    check_scales(tab)
    for k in range(1, 5):
        before = tab.evaluate("MarzaPage.state().drawnPixels")
        tab.press("ArrowDown")
        expect_screen(tab, lit_only[k], "menu item %d lit" % k)
        drawn = tab.evaluate("MarzaPage.state().drawnPixels") - before
        # Lighting an item redraws two items' rows, not the screen (a border swap adds its cells).
        if not 0 < drawn < 640 * 400 // 3:
            fail("lighting item %d drew %d pixels" % (k, drawn), tab)
    tab.press("Enter")
    expect_screen(tab, help_only, "the help page")
    tab.type("x")
    expect_screen(tab, lit_only[4], "the title with Ayuda lit, back from the help page")
    if not tab.evaluate("MarzaPage.state().waiting"):
        fail("the game does not wait for the page while nothing happens", tab)

    print("-- the keys no screen reads are the browser's; the settings' buttons by keyboard")
    check_browser_keys(tab)

    print("-- keys, and a whole two-player match")
    tab.press("ArrowUp")
    tab.press("ArrowUp")
    tab.press("Enter")
    wait_text(tab, "Meta su nombre jugador 1 (maximo 16 caracteres):")
    tab.type("zz")
    tab.press("Escape")  # the whole line goes
    tab.type("Ax")
    tab.press("Backspace")
    tab.type("na")
    tab.wait_for("MarzaPage.state().queued === 0")
    wait_text(tab, "(maximo 16 caracteres): Ana")
    tab.press("Enter")
    tab.type("m")
    wait_text(tab, "Indique el barco a poner")
    fleet, ships, water = FLEET, SHIPS, WATER

    def place_fleet():
        for ship in fleet:
            tab.type(ship)
            tab.press("Enter")
            tab.type("S")

    place_fleet()
    wait_text(tab, "Meta su nombre jugador 2 (maximo 16 caracteres):")
    # B, then é composed from a dead key (the browser names the accent Dead, then gives the
    # letter), then ñ typed on its own key.
    tab.type("B")
    tab.key("Dead", code="Quote")
    tab.key("\u00e9", text="\u00e9", code="KeyE")
    tab.type("\u00f1a")
    tab.wait_for("MarzaPage.state().queued === 0")
    if not tab.wait_for("(() => { const want = [66, 0x82, 0xA4, 97]; return MarzaPage.screen()"
                        ".some(r => r.map(c => c[0]).join(',').includes(want.join(','))); })()"):
        fail("the name typed is not B, e acute, n tilde, a in code page 437", tab)
    tab.press("Enter")
    tab.type("M")
    wait_text(tab, "Indique el barco a poner")
    place_fleet()
    wait_text(tab, "Meta las coordenadas (Ejemplo: A10):")

    def fire(cell):
        tab.type(cell)
        tab.press("Enter")
        tab.press("Space")

    for turn in range(7):
        for shot in range(3):
            if turn * 3 + shot < 20:
                fire(ships[turn * 3 + shot])
        if turn == 6:
            break
        wait_text(tab, "Jugador 1, por favor deje el turno a Jugador 2")
        tab.press("Space")
        wait_text(tab, "Meta las coordenadas")
        for shot in range(3):
            fire(water[turn * 3 + shot])
        wait_text(tab, "Jugador 2, por favor deje el turno a Jugador 1")
        tab.press("Space")
        wait_text(tab, "Meta las coordenadas")
    wait_text(tab, "Jugador 1, has vencido a Jugador 2")
    tab.press("Space")
    wait_text(tab, "Quieren jugar otra partida mas?")
    tab.type("n")
    wait_text(tab, "Marzabelquintor.")

    print("-- the score table after a reload")
    tab.wait_for("MarzaPage.state().storage === 'kept' && !MarzaPage.state().storing")
    load_again(tab, lambda: tab.call("Page.reload"))
    tab.wait_for("MarzaPage.state().storage === 'kept'", 20)
    wait_text(tab, "Marzabelquintor.")
    for _ in range(3):
        tab.press("ArrowDown")
    tab.press("Enter")
    wait_text(tab, "Nadie todavia", 15)
    rows = screen_text(tab).split("\n")
    if not any("Ana" in row and "20" in row for row in rows):
        fail("the score table after the reload has no Ana with 20 shots:\n" + "\n".join(rows), tab)
    tab.press("Space")

    print("-- Ctrl+C, the end page and its button")
    wait_text(tab, "Marzabelquintor.")
    tab.key("c", code="KeyC", modifiers=2, key_code=67)  # modifiers 2: Ctrl
    tab.wait_for("!document.getElementById('fin').hidden && MarzaPage.state().ended")
    said = tab.wait_for("document.getElementById('dicho').textContent")
    if "^C" not in said:
        fail("the end page after Ctrl+C says %r" % said, tab)
    if tab.evaluate("getComputedStyle(document.getElementById('pantalla')).display !== 'none'"):
        fail("the canvas is still shown on the end page", tab)
    load_again(tab, lambda: tab.evaluate("document.getElementById('otra').click(), true"))
    expect_screen(tab, title, "the title after starting again", 20)

    print("-- Salir and S")
    for _ in range(6):
        tab.press("ArrowDown")
    tab.press("Enter")
    wait_text(tab, "quieres salir del programa?", 20)
    tab.type("S")
    said = tab.wait_for("!document.getElementById('fin').hidden && "
                        "document.getElementById('dicho').textContent", 10)
    if "Gracias por jugar a Marzabelquintor." not in said:
        fail("the end page after Salir says %r" % said, tab)

    print("-- libsodium: never for a page that plays alone; for a network match, after its first"
          " frame")
    fetched = "performance.getEntriesByType('resource').map(e => e.name).join(' ')"
    if "libsodium" in tab.evaluate(fetched):
        fail("a page that plays alone loaded libsodium", tab)
    load_again(tab, lambda: tab.open(site.url + "?host&relay=ws://127.0.0.1:9/"))
    wait_text(tab, "No se pudo jugar a traves del servidor de mensajes", 20)
    figures = tab.evaluate("MarzaPage.state()")
    if "libsodium" not in tab.evaluate(fetched) or \
            not 0 <= figures["firstFrameMs"] < figures["sodiumMs"]:
        fail("a network match's libsodium and first frame: %s" % figures, tab)

    print("-- the PC's shape")
    load_again(tab, lambda: tab.open(site.url + "?aspect"))
    expect_screen(tab, title, "the title in the PC's shape (canvas pixels)")
    shape = tab.evaluate("(() => { const c = document.getElementById('pantalla'); return ["
                         "c.width, c.height, c.getBoundingClientRect().width,"
                         "c.getBoundingClientRect().height, devicePixelRatio]; })()")
    scale = shape[0] // 640
    if shape[1] != 400 * scale or abs(shape[3] * shape[4] - 480 * scale) > 1 or \
            abs(shape[2] * shape[4] - 640 * scale) > 1:
        fail("the canvas in the PC's shape is %s" % shape, tab)
    tab.evaluate("document.getElementById('forma').click(), true")
    shape = tab.evaluate("(() => { const c = document.getElementById('pantalla'); return ["
                         "c.width, c.height, c.getBoundingClientRect().height * devicePixelRatio];"
                         " })()")
    if shape[1] * 640 != shape[0] * 400 or abs(shape[2] - shape[1]) > 1:
        fail("back to square pixels the canvas is %s" % shape, tab)
    expect_screen(tab, title, "the title in square pixels again")

    print("-- a phone: the keypad, a whole match by taps, the site kept for offline play")
    check_phone(SITE)

    print("-- storage refused")
    load_again(tab, lambda: tab.open(
        site.url, before="Object.defineProperty(window, 'indexedDB', {get() {"
                         " throw new DOMException('refused', 'SecurityError'); }});"))
    expect_screen(tab, title, "the title without storage")
    if tab.evaluate("getComputedStyle(document.getElementById('aviso')).display === 'none'"):
        fail("the page does not say that storage is refused", tab)
    tab.press("ArrowDown")
    expect_screen(tab, lit_only[1], "menu item 1 lit without storage")
    if tab.evaluate("getComputedStyle(document.getElementById('aviso')).display !== 'none'"):
        fail("the notice stays after a key", tab)
    thrown = [e["params"]["exceptionDetails"] for e in tab.events
              if e.get("method") == "Runtime.exceptionThrown"]
    if thrown:
        fail("the page threw: %s" % str(thrown[0])[:400])
    print("PASS")
finally:
    chromium.close()
    site.close()
    shutil.rmtree(WORK, ignore_errors=True)
