#!/usr/bin/env python3
"""Line mode on a pty of 80 x 24, as a screen reader's terminal: --lector, and the terminal
types that cannot draw the screens. No escape sequence ever; the title's six items as lines;
"1", a name and A lead to the coordinate question; each of three shots is answered on a line of
its own, the machine's turn follows as lines and the question comes back; nothing at all is
written during 5 s at a question; Ctrl+C ends the program with status 255."""
import atexit
import fcntl
import os
import pty
import re
import select
import shutil
import struct
import sys
import tempfile
import termios
import time

BIN = os.path.abspath(sys.argv[1])
WORK = tempfile.mkdtemp()
atexit.register(shutil.rmtree, WORK, True)  # also after fail(), which exits
# Each wait ends on what it waits for; this long only a hang takes, never a busy machine.
PATIENCE = float(os.environ.get("MARZA_TEST_PATIENCE", "120"))
ITEMS = ["1: 1 Jugador", "2: 2 Jugadores", "3: Puntuaciones", "4: Ayuda", "5: Creditos",
         "6: Salir"]
MENU_QUESTION = "Elija una opcion (1-6) y pulse Intro: "
COORDINATE_QUESTION = "Meta las coordenadas (Ejemplo: A10): "
ANSWER = r"(Agua\.\.\.|Tocado!!!|\w+(-\w+)? hundid[oa]!!! Quedan \d+ Barcos\.\.\.)"


def fail(message, seen=b""):
    print("FAIL: " + message)
    print("---- output ----")
    print(seen.decode("utf-8", "replace")[-3000:])
    sys.exit(1)


class Game:
    def __init__(self, args, term, more=None):
        env = {"PATH": "/usr/bin:/bin", "HOME": WORK, "LANG": "C.UTF-8", **(more or {})}
        if term is not None:
            env["TERM"] = term
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(WORK)
            os.execve(BIN, [BIN] + args, env)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
        self.seen = b""
        self.at = 0  # how much of `seen` the expectations have passed

    def read(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return False
        try:
            chunk = os.read(self.fd, 4096)
        except OSError:
            chunk = b""
        if not chunk:
            return None
        self.seen += chunk
        if b"\x1b" in chunk:
            fail("an escape sequence was written", self.seen)
        return True

    def expect(self, pattern, what):
        deadline = time.monotonic() + PATIENCE
        regex = re.compile(pattern)
        while True:
            text = self.seen[self.at:].decode("utf-8", "replace")
            found = regex.search(text)
            if found:
                self.at += len(text[:found.end()].encode("utf-8"))
                return found
            left = deadline - time.monotonic()
            if left <= 0 or self.read(left) is None:
                fail("no " + what, self.seen)

    def send(self, text):
        os.write(self.fd, text.encode())

    def quiet(self, seconds, what):
        deadline = time.monotonic() + seconds
        while (left := deadline - time.monotonic()) > 0:
            if self.read(left):
                fail("written while waiting at " + what, self.seen)

    def end_with_break(self):
        self.send("\x03")
        _, status = os.waitpid(self.pid, 0)
        while self.read(0.1):
            pass
        code = os.waitstatus_to_exitcode(status)
        if code != 255:
            fail("Ctrl+C gave status %d" % code, self.seen)
        os.close(self.fd)


def title(game):
    game.expect(r"(^|\r\n)Marzabelquintor\.\r\n", "title")
    for item in ITEMS:
        game.expect(r"^" + re.escape(item) + r"\r\n", "item line " + item)
    game.expect(r"^" + re.escape(MENU_QUESTION) + r"$", "menu question")


def play(args, term, wait_at):
    game = Game(args, term)
    title(game)
    if wait_at == "menu":
        game.quiet(5, "the menu")
    game.send("1\r")
    game.expect(re.escape("Meta su nombre jugador (maximo 16 caracteres): ") + "$", "name question")
    game.send("Ana\r")
    game.expect(re.escape("(A/M)? ") + "$", "placement question")
    game.send("A")
    game.expect(r"Turno de Ana\r\n", "turn line")
    game.expect(re.escape(COORDINATE_QUESTION) + "$", "coordinate question")
    for shot in ("a1", "b2", "c3"):
        game.send(shot + "\r")
        asked = "^" if shot == "a1" else r"^" + re.escape(COORDINATE_QUESTION)
        game.expect(asked + shot + r"\r\n" + shot.upper() + ": " + ANSWER + r"\r\n",
                    "answer line to " + shot)
    game.expect(r"^Turno de la Maquina\r\n", "machine's turn")
    for _ in range(3):
        game.expect(r"^Maquina: [A-J]\d+: " + ANSWER + r"\r\n", "machine's shot line")
    game.expect(r"^Turno de Ana\r\n" + re.escape(COORDINATE_QUESTION) + "$",
                "coordinate question again")
    if wait_at == "question":
        game.quiet(5, "the coordinate question")
    game.end_with_break()


play(["--lector"], "xterm-256color", "question")
play([], "dumb", "menu")
# Other terminals the screens cannot be drawn on start line mode too.
for term in ("nosuchterm", "", None, "\x1b[2Jx"):
    game = Game([], term)
    title(game)
    game.end_with_break()
# --voz without a speech-dispatcher says so in one line and goes on in lines.
# (Under LeakSanitizer: what libspeechd keeps of a connection it could not make is not ours.)
supp = os.path.join(os.path.dirname(os.path.abspath(__file__)), "speechd_lsan.supp")
game = Game(["--voz"], "xterm-256color",
            {"SPEECHD_ADDRESS": "unix_socket:" + os.path.join(WORK, "nobody.sock"),
             "LSAN_OPTIONS": "suppressions=" + supp + ":print_suppressions=0"})
game.expect(r"^No hay voz \(speech-dispatcher no contesta\): se sigue solo con lineas\.\r\n",
            "notice of no speech")
title(game)
game.end_with_break()
print("PASS")
