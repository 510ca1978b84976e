"""A match through a relay between the page and the terminal edition: Debian's mosquitto on
127.0.0.1 with a TCP listener and a websockets listener, the page hosting from its network form
with that broker typed in (the page opening ?host&relay=ws://127.0.0.1:PORT/) in headless
Chromium, the terminal program joining with --relay in tmux; the code, the host's link for its
rival, the names, both fleets and shots both ways, each side seeing the other's; Ctrl+C on the
page tells the terminal at once; then the terminal hosting and the page joining from the form with
the code typed there; the page reloaded in mid-match tells the terminal at once and says the match
is over; ?host alone goes to the public brokers only (no socket reaches them: the test's page
has none to open); an address that asks for anything else plays alone; and no uncaught exception
on the page.

Usage: page_relay_test.py SITE_FOLDER GAME"""

import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402

SITE, GAME = sys.argv[1], sys.argv[2]
if not os.path.exists(os.path.join(SITE, "index.html")):
    browser.skip_or_fail("the page is not built (%s)" % SITE)
MOSQUITTO = next((p for p in ("/usr/sbin/mosquitto", "/usr/bin/mosquitto") if os.access(p, os.X_OK)),
                 None)
if MOSQUITTO is None:
    browser.skip_or_fail("mosquitto is not installed")
if shutil.which("tmux") is None:
    browser.skip_or_fail("tmux is not installed")

WORK = tempfile.mkdtemp(prefix="marza-page-relay-")
SOCKET = "marza-page-relay-%d" % os.getpid()
SHOT = "/tmp/marza-page-relay-shot.png"


def fail(message, tab=None):
    browser.fail(message + "\n-- the terminal's screen:\n" + terminal_text(), tab, SHOT)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def tmux(*arguments):
    return subprocess.run(["tmux", "-L", SOCKET, "-f", "/dev/null"] + list(arguments),
                          capture_output=True, text=True, timeout=20).stdout


def terminal_text():
    return tmux("capture-pane", "-p", "-t", "rival")


def send(*keys):
    tmux("send-keys", "-t", "rival", *keys)


def wait_terminal(text, seconds=15):
    started_at = time.monotonic()
    until = time.monotonic() + browser.patience(seconds)
    while time.monotonic() < until:
        if text in terminal_text():
            return
        time.sleep(0.1)
    fail("the terminal never shows %r (%.1f s)" % (text, time.monotonic() - started_at))


def page_text(tab):
    return "\n".join("".join(chr(c[0]) if 32 <= c[0] < 127 else "?" for c in row)
                     for row in tab.screen())


def wait_page(tab, text, seconds=15):
    until = time.monotonic() + browser.patience(seconds)
    while time.monotonic() < until:
        if text in page_text(tab):
            return page_text(tab)
        time.sleep(0.05)
    fail("the page never shows %r:\n%s" % (text, page_text(tab)), tab)


# The match code as a host shows it: three groups of three digits.
CODE = re.compile(r"[0-9]{3} [0-9]{3} [0-9]{3}")
def start_terminal(side):
    """The terminal program in a fresh tmux session, hosting or joining through the broker."""
    tmux("kill-session", "-t", "rival")
    tmux("new-session", "-d", "-s", "rival", "-x", "80", "-y", "50",
         "exec env -i PATH=/usr/bin:/bin HOME=%s TERM=xterm LANG=C.UTF-8 %s --%s --relay "
         "127.0.0.1:%d" % (home, GAME, side, tcp_port))


def terminal_host_code():
    """Starts the terminal as host; its match code as shown, in three groups."""
    start_terminal("host")
    wait_terminal("Codigo de la partida: ", 20)
    code = terminal_text().split("Codigo de la partida: ")[1][:11]
    if not CODE.fullmatch(code):
        fail("no match code on the terminal")
    return code


ANSWER = re.compile(r"^(Agua\.\.\.|Tocado!!!|.* hundid[oa]!!! Quedan [0-9]+ Barcos\.\.\.)")


def wait_answer(read, cell, what, seconds=15):
    """Waits until the shooter's last row gives the answer to its shot on `cell` (once the target
    has shown the shot, the answer there is this shot's)."""
    until = time.monotonic() + browser.patience(seconds)
    while time.monotonic() < until:
        row = read().rstrip("\n").split("\n")[-1]
        if ANSWER.match(row):
            return
        time.sleep(0.05)
    fail("%s never gets the answer to %s: %r" % (what, cell, read().split("\n")[-1]), tab)


def terminal_answer(cell):
    """The terminal's last row once it gives the answer to its own shot on `cell`, or None: row
    49 still holds the question with the cell typed after it and the cursor has left it for row
    50. The shot is sent before the screen is drawn again; until then the rows show the shot
    before, its answer on row 50 though the page may already show this one: a key sent on that
    would reach the terminal while it waits for the answer, and be dropped. Cursor and rows come
    from one command of tmux, so from the same moment."""
    lines = tmux("display", "-p", "-t", "rival", "#{cursor_y}", ";",
                 "capture-pane", "-p", "-t", "rival").split("\n")
    if len(lines) > 50 and lines[0] == "49" and ANSWER.match(lines[50]) and re.fullmatch(
            r"Meta las coordenadas \(Ejemplo: A10\): %s *" % cell, lines[49]):
        return lines[50]
    return None


tcp_port, ws_port = free_port(), free_port()
config = os.path.join(WORK, "mosquitto.conf")
with open(config, "w") as out:
    out.write("listener %d 127.0.0.1\nlistener %d 127.0.0.1\nprotocol websockets\n"
              "allow_anonymous true\npersistence false\nlog_dest none\n" % (tcp_port, ws_port))
broker = subprocess.Popen([MOSQUITTO, "-c", config], stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE)
for _ in range(int(browser.PATIENCE / 0.05)):
    try:
        socket.create_connection(("127.0.0.1", ws_port), 0.2).close()
        break
    except OSError:
        time.sleep(0.05)
else:
    broker.kill()
    error = broker.communicate()[1].decode(errors="replace")
    if "websockets" in error.lower():
        browser.skip_or_fail("this mosquitto has no websockets listener: " + error.strip())
    print("FAIL: mosquitto did not start: " + error)
    sys.exit(1)

site = browser.Site(SITE)
chromium = browser.Browser(1400, 1000)
tab = chromium.page
home = os.path.join(WORK, "joiner")
os.makedirs(home)
try:
    tab.call("Runtime.enable")
    print("-- an address that asks for anything else plays alone")
    for query in ("?host&relay=http://127.0.0.1:%d/" % ws_port,
                  "?join&relay=ws://127.0.0.1:%d/x:y" % ws_port,
                  "?host&join&relay=ws://127.0.0.1:%d/" % ws_port,
                  "?host&relay=ws://user@127.0.0.1:%d/" % ws_port,
                  "?host&relay=ws://127.0.0.1/", "?host&relay=ws://127.0.0.1:1/&x",
                  "?host#123-456", "?join#12-34", "?join#123456;x", "#123-456",
                  "?join&relay=ws://127.0.0.1:1/a%20b"):
        tab.open("about:blank")  # so that a fragment alone is a new page, not a hashchange
        tab.wait_for("location.href === 'about:blank'")
        tab.open(site.url + query)
        tab.wait_for("location.href === %r && window.MarzaPage && "
                     "MarzaPage.state().firstFrameMs >= 0" % (site.url + query), 20)
        if not tab.evaluate("!document.getElementById('aviso').hidden"):
            fail("the address %s was taken without a word" % query, tab)
        wait_page(tab, "Marzabelquintor.")
        policy = tab.evaluate("document.querySelector('meta[http-equiv]').content")
        if not policy.endswith("connect-src 'self'"):
            fail("the address %s widened the page's policy: %s" % (query, policy), tab)
        if tab.evaluate("typeof libsodium !== 'undefined'"):
            fail("the address %s loaded libsodium, which only a relay needs" % query, tab)

    print("-- ?host alone: the public brokers, over TLS, and only they")
    # Sockets are recorded and never opened: no test reaches an outside broker.
    recorder = tab.call("Page.addScriptToEvaluateOnNewDocument", source=(
        "window.triedSockets = []; window.WebSocket = function (url) {"
        " window.triedSockets.push(String(url)); throw new Error('no network in tests'); };"))
    tab.open(site.url + "?host")
    tab.wait_for("window.triedSockets && window.triedSockets.length >= 3", 30)
    tab.call("Page.removeScriptToEvaluateOnNewDocument", identifier=recorder["identifier"])
    policy = tab.evaluate("document.querySelector('meta[http-equiv]').content")
    public = " wss://broker.emqx.io:8084 wss://broker.hivemq.com:8884 wss://test.mosquitto.org:8081"
    if not policy.endswith("connect-src 'self'" + public):
        fail("?host does not let the page reach the public brokers alone: " + policy, tab)
    tried = tab.evaluate("window.triedSockets")
    if tried[:3] != ["wss://broker.emqx.io:8084/mqtt", "wss://broker.hivemq.com:8884/mqtt",
                     "wss://test.mosquitto.org:8081/mqtt"]:
        fail("?host tried %r, not the public brokers' URLs in their order" % tried, tab)

    print("-- the page hosts from its form, the terminal joins through the same broker")
    tab.open(site.url)
    tab.wait_for("window.MarzaPage && MarzaPage.state().firstFrameMs >= 0", 20)
    wait_page(tab, "Marzabelquintor.")
    tab.evaluate("document.getElementById('red-abrir').click()")
    tab.evaluate("document.getElementById('red-otro').click()")
    tab.evaluate("document.getElementById('red-broker').focus()")
    tab.type("wss://127.0.0.1:x/")  # no port: refused in the form, which says so
    tab.evaluate("document.getElementById('red-anfitrion').click()")
    if not tab.evaluate("document.getElementById('red-error').textContent"):
        fail("the form took a broker without a port", tab)
    tab.evaluate("document.getElementById('red-broker').value = ''")
    tab.type("ws://127.0.0.1:%d/" % ws_port)
    tab.evaluate("document.getElementById('red-anfitrion').click()")
    tab.wait_for("location.search === '?host&relay=ws://127.0.0.1:%d/' && window.MarzaPage && "
                 "MarzaPage.state().firstFrameMs >= 0" % ws_port, 20)
    policy = tab.evaluate("document.querySelector('meta[http-equiv]').content")
    if not policy.endswith("connect-src 'self' ws://127.0.0.1:%d" % ws_port):
        fail("the page's policy does not let it reach the broker alone: " + policy, tab)
    screen = wait_page(tab, "Codigo de la partida: ", 20)
    code = screen.split("Codigo de la partida: ")[1][:11]
    if not CODE.fullmatch(code):
        fail("no match code on the page:\n" + screen, tab)
    tab.wait_for("MarzaPage.state().link !== ''", 10)
    link = tab.evaluate("document.getElementById('red-enlace').value")
    if link != site.url + "?join&relay=ws://127.0.0.1:%d/#%s" % (ws_port, code.replace(" ", "-")):
        fail("the host's link is %r" % link, tab)
    start_terminal("join")
    wait_terminal("Meta el codigo de la partida")
    send(code.replace(" ", ""), "Enter")  # typed without the blanks
    wait_terminal("Meta su nombre jugador (maximo 16 caracteres):", 20)
    wait_page(tab, "Meta su nombre jugador (maximo 16 caracteres):", 20)
    if not tab.evaluate("document.getElementById('red-forma').hidden"):
        fail("the form with the host's link still lies over the match", tab)
    tab.type("Ana")
    tab.press("Enter")
    tab.type("m")
    send("Bea", "Enter", "M")
    wait_page(tab, "Indique el barco a poner")
    wait_terminal("Indique el barco a poner")
    fleet = ["4HA1", "3HA6", "3HC1", "2HC5", "2HC8", "2HE1", "1HE4", "1VE6", "1HE8", "1HE10"]
    for ship in fleet:
        tab.type(ship)
        tab.press("Enter")
        tab.type("S")
        send(ship[0], ship[1], ship[2:], "Enter", "S")
    wait_page(tab, "Meta las coordenadas (Ejemplo: A10):", 20)
    wait_terminal("Turno de Jugador 1 (Ana): esperando su disparo 1 de 3...")

    print("-- shots both ways")
    for cell in ("A1", "J5", "A2"):
        tab.type(cell)
        tab.press("Enter")
        wait_terminal("(%s)" % cell)
        wait_answer(lambda: page_text(tab), cell, "the page")
        tab.press("Space")
    wait_terminal("Fin del turno de Jugador 1 (Ana). Pulse una tecla.")
    send("Space")
    wait_terminal("Meta las coordenadas (Ejemplo: A10):")
    wait_page(tab, "Turno de Jugador 2 (Bea)")
    for cell in ("J1", "J2", "J3"):
        send(cell, "Enter")
        wait_page(tab, "(%s)" % cell)
        wait_answer(lambda: terminal_answer(cell) or "", cell, "the terminal")
        send("Space")
    wait_page(tab, "Fin del turno de Jugador 2 (Bea). Pulse una tecla.")
    tab.press("Space")
    wait_page(tab, "Meta las coordenadas (Ejemplo: A10):")
    wait_terminal("Turno de Jugador 1 (Ana)")

    print("-- Ctrl+C on the page: the terminal is told at once")
    tab.key("c", code="KeyC", modifiers=2, key_code=67)  # modifiers 2: Ctrl
    wait_terminal("El rival se ha desconectado.")

    print("-- the terminal hosts, the page joins from the form with the code")
    code = terminal_host_code()
    tab.open(site.url)
    tab.wait_for("window.MarzaPage && MarzaPage.state().firstFrameMs >= 0", 20)
    tab.evaluate("document.getElementById('red-abrir').click()")
    tab.evaluate("document.getElementById('red-broker').focus()")
    tab.type("ws://127.0.0.1:%d/" % ws_port)
    tab.evaluate("document.getElementById('red-codigo').focus()")
    tab.type(code)  # typed as shown, with the blanks
    tab.evaluate("document.getElementById('red-unirse').click()")
    tab.wait_for("location.hash === '#%s' && window.MarzaPage && "
                 "MarzaPage.state().firstFrameMs >= 0" % code.replace(" ", "-"), 20)
    wait_page(tab, "Meta su nombre jugador (maximo 16 caracteres):", 30)
    wait_terminal("Meta su nombre jugador (maximo 16 caracteres):", 20)

    print("-- the page reloaded in mid-match: the terminal is told, the page says it is over")
    left_at = time.monotonic()
    tab.call("Page.reload")
    wait_terminal("El rival se ha desconectado.")
    print("the terminal's box came %.1f s after the reload" % (time.monotonic() - left_at))
    tab.wait_for("window.MarzaPage && MarzaPage.state().firstFrameMs >= 0", 20)
    notice = tab.evaluate("document.getElementById('aviso').hidden ? '' : "
                          "document.getElementById('aviso').textContent")
    if "La partida por red termin" not in notice:
        fail("the page reloaded in mid-match does not say the match is over: %r" % notice, tab)
    if tab.evaluate("location.search + location.hash"):
        fail("the page reloaded in mid-match keeps the old match's address", tab)
    wait_page(tab, "Marzabelquintor.")

    print("-- the page joins from the host's link, then its tab is closed: the terminal is told")
    code = terminal_host_code()
    tab.open(site.url + "?join&relay=ws://127.0.0.1:%d/#%s" % (ws_port, code.replace(" ", "-")))
    wait_terminal("Meta su nombre jugador (maximo 16 caracteres):", 30)
    thrown = [e for e in tab.events if e.get("method") == "Runtime.exceptionThrown"]
    if thrown:
        fail("the page threw: %s" % thrown[0]["params"]["exceptionDetails"], tab)
    left_at = time.monotonic()
    try:
        tab.call("Page.close")
    except Exception:  # the tab's socket may go before the answer
        pass
    wait_terminal("El rival se ha desconectado.")
    print("the terminal's box came %.1f s after the tab was closed" % (time.monotonic() - left_at))
    print("PASS")
finally:
    chromium.close()
    site.close()
    tmux("kill-server")
    broker.terminate()
    broker.wait(10)
    shutil.rmtree(WORK, ignore_errors=True)
