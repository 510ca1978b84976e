"""Headless Chromium driven through the DevTools protocol, for the page's tests and benchmark: the
site served on loopback, a browser of its own with a fresh profile, keys typed as a keyboard types
them, and the page's state read back through its test hook (MarzaPage)."""

import base64
import json
import os
import shutil
import socketserver
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import serve_site  # noqa: E402

SKIP = 77
# How long chromium may take to start before it is taken as hung: the wait ends as soon as it
# has started, so this is only the bound of a hang, long enough for a busy machine.
PATIENCE = float(os.environ.get("MARZA_TEST_PATIENCE", "120"))
# What the browser answers a question asked of a page that is being replaced.
NAVIGATED = ("Inspected target navigated or closed", "Execution context was destroyed",
             "Cannot find context with specified id")


def patience(seconds):
    """The seconds a test gives a wait, raised to PATIENCE: every wait ends on what it waits
    for, and only a hang should fail, never a machine busy with other work."""
    return max(seconds, PATIENCE)
CHROMIUM = "/usr/bin/chromium"


def skip_or_fail(reason):
    """Where CI runs, a missing tool is a failure; elsewhere the test is skipped."""
    if os.environ.get("CI") == "true":
        print("FAIL: " + reason + " (CI must have it)")
        sys.exit(1)
    print("SKIP: " + reason)
    sys.exit(SKIP)


def keep_screenshot(tab, path):
    """A note on where the page's screenshot was kept for a failure, or nothing when none could
    be taken."""
    try:
        shot = tab.call("Page.captureScreenshot", format="png")
        with open(path, "wb") as out:
            out.write(base64.b64decode(shot["data"]))
        return " (screenshot kept in %s)" % path
    except Exception:  # the failure is what matters
        return ""


def fail(message, tab=None, shot=None):
    """Says why the test failed, with the page's screenshot kept in `shot` when a tab is given,
    and ends it."""
    if tab is not None:
        message += keep_screenshot(tab, shot)
    print("FAIL: " + message)
    sys.exit(1)


try:
    import websocket  # python3-websocket
except ImportError:
    websocket = None


class Site:
    """The site folder served on 127.0.0.1 at a free port, for the life of the object, as
    `make play-web` serves it."""

    def __init__(self, folder):
        self.server = socketserver.ThreadingTCPServer(("127.0.0.1", 0),
                                                      serve_site.handler_for(folder, quiet=True))
        self.server.daemon_threads = True
        self.url = "http://127.0.0.1:%d/" % self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class Browser:
    """One headless Chromium with a profile of its own; `page` is its first tab."""

    def __init__(self, width=1400, height=900):
        if websocket is None:
            skip_or_fail("python3-websocket is not installed")
        if not os.access(CHROMIUM, os.X_OK):
            skip_or_fail("chromium is not installed")
        self.profile = tempfile.mkdtemp(prefix="marza-chromium-")
        arguments = [CHROMIUM, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--user-data-dir=" + self.profile,
                     "--remote-debugging-address=127.0.0.1", "--remote-debugging-port=0",
                     "--window-size=%d,%d" % (width, height), "about:blank"]
        # Chromium's sandbox cannot start as root, nor in most chroots and containers (no user
        # namespaces there): it is then started without it, which is sound for a browser that
        # loads only our own page from loopback.
        if os.geteuid() == 0 or not self.start(arguments):
            if os.geteuid() != 0:
                print("chromium's sandbox cannot start here; started without it")
            if not self.start(arguments[:1] + ["--no-sandbox"] + arguments[1:]):
                said = self.said[-600:].strip()
                shutil.rmtree(self.profile, ignore_errors=True)
                raise RuntimeError("chromium did not open its DevTools port"
                                   + (": " + said if said else ""))
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        port = int(open(port_file).read().split("\n")[0])
        targets = json.load(urllib.request.urlopen("http://127.0.0.1:%d/json/list" % port))
        tab = [t for t in targets if t["type"] == "page"][0]
        self.page = Tab(tab["webSocketDebuggerUrl"])

    def start(self, arguments):
        """Starts chromium; True once it has opened its DevTools port, False when it ended
        first (what it said is kept in self.said). Only a hang is bounded in time."""
        self.said = ""
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        with tempfile.TemporaryFile() as said:
            self.process = subprocess.Popen(arguments, stdout=subprocess.DEVNULL, stderr=said)
            deadline = time.monotonic() + PATIENCE
            while time.monotonic() < deadline:
                if os.path.exists(port_file) and open(port_file).read().count("\n") >= 1:
                    return True
                if self.process.poll() is not None:
                    said.seek(0)
                    self.said = said.read().decode(errors="replace")
                    return False
                time.sleep(0.05)
        self.process.kill()
        self.process.wait()
        return False

    def close(self):
        if getattr(self, "page", None):
            self.page.close()
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)


class Tab:
    """A tab over its DevTools websocket: commands, evaluation and key events."""

    def __init__(self, url):
        self.socket = websocket.create_connection(url, timeout=60, suppress_origin=True)
        self.next_id = 0
        self.events = []

    def close(self):
        self.socket.close()

    def call(self, method, **params):
        self.next_id += 1
        self.socket.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise RuntimeError("%s: %s" % (method, message["error"]))
                return message.get("result", {})
            self.events.append(message)

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True,
                           awaitPromise=True)
        if "exceptionDetails" in result:
            raise RuntimeError("%s: %s" % (expression, result["exceptionDetails"]))
        return result["result"].get("value")

    def open(self, url, before=None):
        """Loads `url`, with the script `before` run ahead of the page's own."""
        if before:
            self.call("Page.addScriptToEvaluateOnNewDocument", source=before)
        self.call("Page.enable")
        self.call("Page.navigate", url=url)

    def wait_for(self, expression, seconds=20):
        """Waits until the expression is true; returns its value, or raises."""
        until = time.monotonic() + patience(seconds)
        while time.monotonic() < until:
            try:
                value = self.evaluate(expression)
            except RuntimeError as error:
                # A page going away under the question (a navigation the wait may be for) is
                # asked again once the new one is there.
                if not any(gone in str(error) for gone in NAVIGATED):
                    raise
                value = None
            if value:
                return value
            time.sleep(0.05)
        raise TimeoutError("not true after %d s: %s" % (patience(seconds), expression))

    def key(self, key, text=None, code=None, modifiers=0, key_code=0):
        """Presses and lets go of a key as the keyboard gives it: `key` as the event names it,
        `text` what it types."""
        down = {"type": "keyDown" if text else "rawKeyDown", "key": key, "modifiers": modifiers}
        if text:
            down["text"] = text
        if code:
            down["code"] = code
        if key_code:
            down["windowsVirtualKeyCode"] = key_code
        self.call("Input.dispatchKeyEvent", **down)
        self.call("Input.dispatchKeyEvent", type="keyUp", key=key, modifiers=modifiers,
                  **({"code": code} if code else {}))

    def type(self, text):
        for character in text:
            self.key(character, text=character)

    NAMED = {"Enter": ("Enter", 13, "\r"), "Escape": ("Escape", 27, None),
             "Backspace": ("Backspace", 8, None), "ArrowDown": ("ArrowDown", 40, None),
             "ArrowUp": ("ArrowUp", 38, None), "Space": ("Space", 32, " ")}

    def press(self, name, modifiers=0):
        code, key_code, text = self.NAMED[name]
        self.key(" " if name == "Space" else name, text=text, code=code, modifiers=modifiers,
                 key_code=key_code)

    def screen(self):
        """The page's cells as drawn: rows of [character, foreground, background]."""
        return self.evaluate("MarzaPage.screen()")

    def canvas_image(self):
        """The canvas brought back to 640 x 400 (one pixel of each scale x scale block), as
        RGB bytes."""
        data = self.evaluate("""(() => {
          const canvas = document.getElementById('pantalla');
          const scale = canvas.width / 640;
          const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width,
                                                              canvas.height).data;
          const out = new Uint8Array(640 * 400 * 3);
          for (let y = 0; y < 400; ++y)
            for (let x = 0; x < 640; ++x) {
              const from = ((y * scale) * canvas.width + x * scale) * 4;
              out.set(pixels.subarray(from, from + 3), (y * 640 + x) * 3);
            }
          let text = '';
          for (let i = 0; i < out.length; i += 8192)
            text += String.fromCharCode.apply(null, out.subarray(i, i + 8192));
          return btoa(text);
        })()""")
        return base64.b64decode(data)
