"""The page edition in headless Chromium: the title, each menu step, the help page and back, pixel
for pixel at every cell against the screens the game draws on the scripted console; only changed
cells drawn; keys typed as a keyboard types them (Backspace, Esc, a dead key's letter, ñ); a whole
two-player match whose score table is there after a reload; Ctrl+C and Salir to the end page and
its button; the PC's 4:3 shape; and a browser that refuses storage.

Usage: page_browser_test.py SITE_FOLDER WINDOW_REFERENCE"""

import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402

SITE, REFERENCE = sys.argv[1], sys.argv[2]
if not os.path.exists(os.path.join(SITE, "index.html")):
    browser.skip_or_fail("the page is not built (%s): Emscripten is missing" % SITE)

WORK = tempfile.mkdtemp(prefix="marza-page-")
SHOT = "/tmp/marza-page-test-shot.png"


def fail(message, tab=None):
    if tab is not None:
        message += browser.keep_screenshot(tab, SHOT)
    print("FAIL: " + message)
    sys.exit(1)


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


DOWN = ["down"]
title = reference_screens("title", [])
lit = [reference_screens("down%d" % k, DOWN * k) for k in range(5)]
help_page = reference_screens("help", DOWN * 4 + ["enter"])
lit_only = [lit[k] - lit[k - 1] if k else lit[0] for k in range(5)]
help_only = help_page - lit[4]
if not all(lit_only) or not help_only:
    fail("the reference screens do not tell the menu's steps apart")

site = browser.Site(SITE)
chromium = browser.Browser(1400, 1000)
tab = chromium.page
try:
    print("-- the title, the menu's steps, the help page and back")
    tab.call("Runtime.enable")  # the page's uncaught exceptions are noted as events
    tab.open(site.url)
    started(tab)
    expect_screen(tab, title, "the title")
    # A page of another size: the largest whole scale that fits, centred on black.
    for width, height, scale in ((1000, 700, 1), (2000, 1300, 3), (1400, 1000, 2)):
        tab.call("Emulation.setDeviceMetricsOverride", width=width, height=height,
                 deviceScaleFactor=1, mobile=False)
        tab.wait_for("MarzaPage.state().scale === %d" % scale)
        box = tab.evaluate("(() => { const r = document.getElementById('pantalla')"
                           ".getBoundingClientRect(); return [r.left, r.top, r.width, r.height];"
                           " })()")
        if box != [(width - 640 * scale) // 2, (height - 400 * scale) // 2, 640 * scale,
                   400 * scale]:
            fail("at %d x %d the canvas is at %s, not at scale %d in the middle"
                 % (width, height, box, scale), tab)
        expect_screen(tab, title, "the title at %d x %d" % (width, height))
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
    fleet = ["4HA1", "3HA6", "3HC1", "2HC5", "2HC8", "2HE1", "1HE4", "1VE6", "1HE8", "1HE10"]
    ships = ["A1", "A2", "A3", "A4", "A6", "A7", "A8", "C1", "C2", "C3", "C5", "C6", "C8", "C9",
             "E1", "E2", "E4", "E6", "E8", "E10"]
    water = ["J%d" % n for n in range(1, 11)] + ["I%d" % n for n in range(1, 9)]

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
    tab.call("Page.reload")
    tab.wait_for("window.MarzaPage && MarzaPage.state().firstFrameMs >= 0 && "
                 "MarzaPage.state().storage === 'kept'", 20)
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
    # The button reloads the page: the new document is waited for, not the old one's state.
    tab.evaluate("window.marzaBeforeReload = true, document.getElementById('otra').click(), true")
    tab.wait_for("!window.marzaBeforeReload && window.MarzaPage && "
                 "MarzaPage.state().firstFrameMs >= 0")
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

    print("-- the PC's shape")
    tab.open(site.url + "?aspect")
    started(tab)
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

    print("-- storage refused")
    tab.open(site.url, before="Object.defineProperty(window, 'indexedDB', {get() {"
                              " throw new DOMException('refused', 'SecurityError'); }});")
    started(tab)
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
