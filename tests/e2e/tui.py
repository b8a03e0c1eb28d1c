"""Drives the program in a pseudo-terminal as a user would: keys in, screen out.

The screen is emulated with pyte, so assertions read what a user sees. On failure the
screen as the user saw it is printed.
"""
import os
import re
import sys
import time

import unittest

import pexpect
import pyte

KEYS = {
    "enter": "\r",
    "up": "\x1b[A",
    "down": "\x1b[B",
    "right": "\x1b[C",
    "left": "\x1b[D",
    "ctrl-c": "\x03",
    "ctrl-d": "\x04",
    "backspace": "\x7f",
}

# The program's menus and its "back" line, as a user sees them.
MAIN_MENU = ["Neuen Artikel hinzufügen", "Gewählte Artikel zeigen", "PROFFIX Dokument erstellen",
             "PROFFIX Artikel erstellen", "CSV schreiben (old-fashioned...)", "Einstellungen",
             "Beenden"]
SETTINGS_MENU = ["PROFFIX Datenbank ändern", "PROFFIX Benutzer / Passwort ändern",
                 "Alltron Benutzer / Passwort ändern", "Einstellungen prüfen", "Tool aktualisieren",
                 "Zurück"]
BACK = "Zurück mit Enter..."

# Escape sequences (colours, cursor moves, clearing) in what the program prints.
_ESCAPES = re.compile(rb"\x1b(?:\[[0-?]*[ -/]*[@-~]|[@-Z\\-_])")


def _no_blanks(data):
    return re.sub(rb"\s+", b"", data)


def program_env(home):
    """What a program of the suite runs with: a terminal type, the PATH, a home of its own,
    so that it never reads or makes the key of the account that runs the suite (and Wine's
    settings for a Windows program)."""
    env = {"TERM": "xterm", "PATH": os.environ.get("PATH", ""), "HOME": home}
    env.update({k: v for k, v in os.environ.items() if k.startswith("WINE")})
    return env


def private_home(folder):
    """A home folder only the suite's user may use, inside the folder."""
    home = os.path.join(folder, "home")
    os.makedirs(home, mode=0o700, exist_ok=True)
    return home


# A Windows program (.exe) starts through the launcher the test run names (scripts/wine-run
# under Wine), which gets Wine's settings of the run.
RUNNER = os.environ.get("ORVANDEL_E2E_RUNNER", "")


def command(program, *args):
    """The command line that starts the program with the arguments."""
    if program.endswith(".exe"):
        if not RUNNER:
            raise AssertionError(f"{program} is a Windows program: ORVANDEL_E2E_RUNNER is not set")
        return [RUNNER, program, *args]
    return [program, *args]


def main():
    """Runs the tests of a file; any failure, any skip, or no test at all fails it."""
    result = unittest.main(verbosity=2, exit=False).result
    sys.exit(0 if result.wasSuccessful() and not result.skipped and result.testsRun else 1)


class Terminal:
    """One program run in a pty of 120x40 with a pyte screen fed by everything it prints,
    in the home folder given."""

    def __init__(self, argv, cwd, home, cols=120, rows=40, timeout=20):
        self.screen = pyte.Screen(cols, rows)
        self.stream = pyte.ByteStream(self.screen)
        self.raw = b""
        self.timeout = timeout
        self.windows = argv[0].endswith(".exe")
        # Wine's console is at fault here, a real Windows console is not: Wine 8 accepts
        # virtual-terminal output but does not carry the sequences out. It keeps them as text in
        # its screen buffer and copies them to the terminal when it repaints, so a cursor move
        # up is overwritten before it is sent (a redrawn prompt or list lands below the last
        # one), and a line breaks where its text and the bytes of its colour sequences reach
        # the width, with a line break of Wine's own that drops the blank it falls on.
        self.redraws_in_place = not self.windows
        argv = command(*argv)
        self.child = pexpect.spawn(argv[0], argv[1:], cwd=cwd, dimensions=(rows, cols),
                                   env=program_env(home))

    def _pump(self, wait):
        try:
            data = self.child.read_nonblocking(65536, timeout=wait)
        except pexpect.TIMEOUT:
            return False
        except pexpect.EOF:
            return None
        self.raw += data
        self.stream.feed(data)
        return True

    def text(self):
        return "\n".join(line.rstrip() for line in self.screen.display)

    def flat(self):
        """The screen as one string: a line the terminal wrapped reads as it was printed."""
        return "".join(self.screen.display)

    def shows(self, text):
        """Whether the screen shows the text, wrapped over rows or not (under Wine, where the
        break falls: blanks and line breaks do not count)."""
        if self.redraws_in_place:
            return text in self.flat()
        return _no_blanks(text.encode()) in _no_blanks(self.text().encode())

    def wait_shown(self, text, timeout=None):
        """Waits until the screen shows the text, wrapped over rows or not."""
        self._wait(f"{text!r}", lambda: self.shows(text), timeout)

    def assert_shows(self, text):
        if not self.shows(text):
            self.fail(f"the screen does not show {text!r}")

    def wait_for(self, pattern, timeout=None):
        """Waits until the screen shows the text (or regex) and returns the screen text."""
        deadline = time.time() + (timeout or self.timeout)
        regex = re.compile(pattern) if not isinstance(pattern, str) else None
        while True:
            screen = self.text()
            if (regex and regex.search(screen)) or (not regex and pattern in screen):
                return screen
            if time.time() > deadline:
                self.fail(f"timed out waiting for {pattern!r}")
            if self._pump(0.1) is None:
                screen = self.text()
                if (regex and regex.search(screen)) or (not regex and pattern in screen):
                    return screen
                self.fail(f"program ended while waiting for {pattern!r}")

    def wait_until(self, what, shows, timeout=None):
        """Waits until the screen is as shows(screen text) wants it and returns the screen
        text: a screen that is still being drawn is read again, not judged half done."""
        self._wait(what, lambda: shows(self.text()), timeout)
        return self.text()

    def _wait(self, what, done, timeout):
        """Reads what the program prints until done() holds; fails when the time is up or
        the program ended first."""
        deadline = time.time() + (timeout or self.timeout)
        while not done():
            if time.time() > deadline:
                self.fail(f"timed out waiting for {what}")
            if self._pump(0.1) is None and not done():
                self.fail(f"program ended while waiting for {what}")

    def printed(self):
        """Everything the program printed so far as text, escape sequences removed: a line
        that was shown counts even when a cleared screen no longer shows it."""
        return _ESCAPES.sub(b"", self.raw).decode("utf-8", "replace")

    def wait_printed(self, text, timeout=None):
        """Waits until the program has printed the text, whether or not it is still on screen
        (a slow reader may get a line and the clearing after it in one read)."""
        self._wait(f"{text!r} to be printed", lambda: text in self.printed(), timeout)

    def wait_raw(self, needle, timeout=None):
        """Waits until the raw output (colour sequences included) contains the bytes."""
        self._wait(f"raw {needle!r}", lambda: self._has_raw(needle), timeout)

    def _has_raw(self, needle):
        if not self.windows:
            return needle in self.raw
        # Windows differs by design: the console repaints what the program wrote, hiding the
        # cursor while it draws, clearing the rest of a row, and tabs arrive as spaces; Wine
        # breaks long lines early (see redraws_in_place).
        def squeeze(data):
            return _no_blanks(re.sub(rb"\x1b\[(\?25[lh]|K)", b"", data))
        return squeeze(needle) in squeeze(self.raw)

    def settle(self, quiet=0.3):
        """Reads until the program has printed nothing for a moment."""
        while self._pump(quiet):
            pass

    def send(self, text):
        self.child.send(text)

    def key(self, name):
        self.child.send(KEYS[name])

    def line(self, text):
        self.child.send(text + "\r")

    def exit_status(self, timeout=None):
        """Waits until the program has ended and everything it printed has been read: what a
        program prints just before it ends may still wait in the terminal when it is gone."""
        deadline = time.time() + (timeout or self.timeout)
        while self._pump(0.1) is not None:
            if time.time() > deadline:
                self.fail("program did not end")
        self.child.close()
        return self.child.exitstatus

    def fail(self, message):
        """Ends the program and fails with the screen as the user saw it in the message."""
        screen = self.text()
        try:
            self.child.terminate(force=True)
        except Exception:
            pass
        raise AssertionError(f"{message}\n--- screen as the user saw it ---\n{screen}\n---")
