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


def program_env(home):
    """What a program of the suite runs with: a terminal type, the PATH, and a home of its
    own, so that it never reads or makes the key of the account that runs the suite."""
    return {"TERM": "xterm", "PATH": os.environ.get("PATH", ""), "HOME": home}


def private_home(folder):
    """A home folder only the suite's user may use, inside the folder."""
    home = os.path.join(folder, "home")
    os.makedirs(home, mode=0o700, exist_ok=True)
    return home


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
        deadline = time.time() + (timeout or self.timeout)
        while not shows(self.text()):
            if time.time() > deadline:
                self.fail(f"timed out waiting for {what}")
            if self._pump(0.1) is None and not shows(self.text()):
                self.fail(f"program ended while waiting for {what}")
        return self.text()

    def printed(self):
        """Everything the program printed so far as text, escape sequences removed: a line
        that was shown counts even when a cleared screen no longer shows it."""
        return _ESCAPES.sub(b"", self.raw).decode("utf-8", "replace")

    def wait_printed(self, text, timeout=None):
        """Waits until the program has printed the text, whether or not it is still on screen
        (a slow reader may get a line and the clearing after it in one read)."""
        deadline = time.time() + (timeout or self.timeout)
        while text not in self.printed():
            if time.time() > deadline:
                self.fail(f"timed out waiting for {text!r} to be printed")
            if self._pump(0.1) is None and text not in self.printed():
                self.fail(f"program ended before it printed {text!r}")

    def wait_raw(self, needle, timeout=None):
        """Waits until the raw output (colour sequences included) contains the bytes."""
        deadline = time.time() + (timeout or self.timeout)
        while needle not in self.raw:
            if time.time() > deadline:
                self.fail(f"timed out waiting for raw {needle!r}")
            if self._pump(0.1) is None and needle not in self.raw:
                self.fail(f"program ended while waiting for raw {needle!r}")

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
