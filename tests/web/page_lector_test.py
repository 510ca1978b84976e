"""The page's screen-reader mode in headless Chromium: with ?lector the game's lines fill a live
log outside the canvas (the title's six items, the help page, a shot and its answer, a review
command), the canvas is hidden from assistive technology and the text field has the focus and
shows the reply as it is typed, which then ends its question's line; without it the log stays
hidden, and the checkbox switches the mode on.

Usage: page_lector_test.py SITE_FOLDER"""

import json
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402

SITE = sys.argv[1]
if not os.path.exists(os.path.join(SITE, "index.html")):
    browser.skip_or_fail("the page is not built (%s): Emscripten is missing" % SITE)
SHOT = "/tmp/marza-page-lector-shot.png"
LOG = "Array.from(document.querySelectorAll('#registro p')).map((p) => p.textContent)"


def fail(message, tab=None):
    browser.fail(message, tab, SHOT)


def log(tab):
    return tab.evaluate(LOG)


def wait_line(tab, pattern, what, seconds=10):
    """Waits for a line of the log that matches `pattern` whole; gives the lines."""
    try:
        tab.wait_for("%s.some((line) => new RegExp(%s).test(line))"
                     % (LOG, json.dumps("^(" + pattern + ")$")), seconds)
    except TimeoutError:
        fail("no %s in the live log: %s" % (what, log(tab)[-12:]), tab)
    return log(tab)


site = browser.Site(SITE)
chromium = browser.Browser(1400, 1000)
tab = chromium.page
try:
    tab.open(site.url + "?lector")
    lines = wait_line(tab, "6: Salir", "last menu item")
    items = ["1: 1 Jugador", "2: 2 Jugadores", "3: Puntuaciones", "4: Ayuda", "5: Creditos",
             "6: Salir"]
    if lines[:8] != ["Marzabelquintor."] + items + ["Elija una opcion (1-6) y pulse Intro: "]:
        fail("the title in the log: %s" % lines[:8], tab)
    looks = tab.evaluate("""(() => {
      const log = document.getElementById('registro');
      return [log.getAttribute('role'), log.getAttribute('aria-live'),
              document.getElementById('pantalla').getAttribute('aria-hidden'),
              document.activeElement && document.activeElement.id,
              document.getElementById('lector').hidden,
              document.getElementById('lector-casilla').checked];
    })()""")
    if looks != ["log", "polite", "true", "orden", False, True]:
        fail("the log's roles, the canvas, the focus, the checkbox: %s" % looks, tab)
    # ?lector is the page's own setting, never an address refused.
    if not tab.evaluate("document.getElementById('aviso').hidden"):
        fail("?lector is said to be a bad address: %s"
             % tab.evaluate("document.getElementById('aviso').textContent"), tab)

    tab.type("4")
    tab.press("Enter")
    wait_line(tab, "Ayuda de Marzabelquintor", "help page")
    wait_line(tab, "/n los disparos hechos; /a esta lista\\.", "review commands in the help")
    tab.type("x")
    tab.type("1")
    tab.press("Enter")
    wait_line(tab, "Meta su nombre jugador \\(maximo 16 caracteres\\): ", "name question")
    tab.type("Ana")
    if tab.evaluate("document.getElementById('orden').value") != "Ana":
        fail("the field does not show the reply as typed", tab)
    tab.press("Enter")
    # The reply ends its question's line, as the terminal leaves it.
    wait_line(tab, "Meta su nombre jugador \\(maximo 16 caracteres\\): Ana",
              "name after its question")
    tab.type("a")
    wait_line(tab, "Meta las coordenadas \\(Ejemplo: A10\\): ", "coordinate question")
    tab.type("b5")
    tab.press("Enter")
    wait_line(tab, "B5: (Agua\\.\\.\\.|Tocado!!!|\\w+ hundid[oa]!!! Quedan 9 Barcos\\.\\.\\.)",
              "answer to B5")
    tab.type("/d b")
    tab.press("Enter")
    lines = wait_line(tab, "fila B de disparos: 6 .*", "row of the shots board")
    first, second = [line for line in lines if line.startswith("fila B de disparos: ")][-2:]
    if (not re.fullmatch(r"fila B de disparos: 1 nada, 2 nada, 3 nada, 4 nada, 5 (agua|tocado)",
                         first) or not second.startswith("fila B de disparos: 6 nada, ")):
        fail("the row of the shots board: %s / %s" % (first, second), tab)
    browser.keep_screenshot(tab, SHOT)

    tab.open(site.url)
    tab.wait_for("window.MarzaPage && MarzaPage.state().firstFrameMs >= 0", 20)
    plain = tab.evaluate("""[document.getElementById('lector').hidden,
      document.getElementById('pantalla').getAttribute('aria-hidden'),
      document.querySelectorAll('#registro p').length]""")
    if plain != [True, None, 0]:
        fail("without ?lector the log shows or the canvas is hidden: %s" % plain, tab)
    tab.evaluate("document.getElementById('lector-casilla').click()")
    tab.wait_for("location.search === '?lector'", 10)
    wait_line(tab, "6: Salir", "menu after the checkbox")
finally:
    chromium.close()
    site.close()
print("PASS")
