"""The terminal after the program: whatever way it ends at a prompt (Ctrl+C, end of input,
a fatal stop), the pseudo-terminal is left in the mode it had before the program started.

The program runs under a small shell wrapper in the pty: the wrapper prints the terminal
settings (stty -a) before the program and again after it, and the two must be equal.
"""
import json
import os
import re
import signal
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from tui import Terminal, main, private_home  # noqa: E402

PROGRAM = os.path.abspath(os.environ.get("ORVANDEL_E2E_PROGRAM") or sys.argv.pop(1))

CONFIG = {
    "proffix": {"url": "https://erp.example.ch", "port": "8999", "datenbank": "D",
                "benutzer": "PX", "passwort": "x" * 64},
    "alltron": {"benutzer": "KUNDE", "passwort": "pw1"},
    "standard": {"artikel": {"ertragskonto": 7000, "steuercode": 101},
                 "dokument": {"adresse": "1", "dokumenttyp": "OF", "kondition": "1",
                              "lieferart": "POST"}},
}

WRAPPER = 'stty -a; echo "==BEFORE=="; "$0"; echo "==EXIT:$?=="; stty -a; echo "==AFTER=="'


def program_pid(shell_pid):
    """The program started by the wrapper shell (its only child)."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8") as f:
                stat = f.read()
        except OSError:
            continue
        # The name in parentheses may hold blanks; the parent follows the state.
        if int(stat[stat.rindex(")") + 2:].split()[1]) == shell_pid:
            return int(entry)
    raise AssertionError("the program is not running")


class TerminalMode(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="orvandel-terminal-")
        self.addCleanup(self.dir.cleanup)

    def run_program(self, config=True):
        if config:
            with open(os.path.join(self.dir.name, "config-alltron.json"), "w",
                      encoding="utf-8") as f:
                json.dump(CONFIG, f)
        term = Terminal(["/bin/sh", "-c", WRAPPER, PROGRAM], cwd=self.dir.name,
                        home=private_home(self.dir.name))
        term.wait_raw(b"==BEFORE==")
        return term

    def settings_after(self, term, status):
        """Waits for the wrapper's end and compares the settings before and after."""
        term.wait_raw(b"==AFTER==", timeout=30)
        raw = term.raw.decode("utf-8", "replace").replace("\r\n", "\n")
        before = raw[:raw.index("==BEFORE==")]
        match = re.search(r"==EXIT:(\d+)==\n(.*)==AFTER==", raw, re.S)
        self.assertIsNotNone(match, raw[-2000:])
        self.assertEqual(int(match.group(1)), status, raw[-2000:])
        after = match.group(2)
        self.assertEqual(after, before)
        # The modes a line-editing shell relies on are on.
        for flag in ("icanon", "echo", "isig", "iexten", "icrnl", "opost"):
            self.assertRegex(after, r"(^|\s)" + flag + r"(\s|$)")
        term.exit_status()
        return raw

    def test_ctrl_c_and_end_of_input_in_the_main_menu(self):
        for key, reason in (("ctrl-c", "^C"), ("ctrl-d", "^D")):
            with self.subTest(key=key):
                term = self.run_program()
                term.wait_for("Hilfe:")
                term.key(key)
                term.wait_for("Prompt failed " + reason)
                self.settings_after(term, 0)

    def test_fatal_stop_at_the_article_search(self):
        for key, reason in (("ctrl-c", "^C"), ("ctrl-d", "^D")):
            with self.subTest(key=key):
                term = self.run_program()
                term.wait_for("Hilfe:")
                term.key("enter")  # "Neuen Artikel hinzufügen"
                term.wait_for("Suche")
                if key == "ctrl-c":
                    term.send("thinkp")  # Ctrl+D counts only on an empty line
                term.key(key)
                raw = self.settings_after(term, 1)
                self.assertIn(reason, raw)

    def test_signals_at_a_prompt(self):
        # Another process ends the program (kill, the terminal window closed) while a prompt
        # holds the terminal raw: the program dies of the signal, the terminal is normal and
        # the cursor the prompt hid shows again.
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGQUIT):
            with self.subTest(signal=sig.name):
                term = self.run_program()
                term.wait_for("Hilfe:")
                term.settle(0.2)
                os.kill(program_pid(term.child.pid), sig)
                raw = self.settings_after(term, 128 + sig)
                self.assertIn("\x1b[?25h", raw[raw.rindex("\x1b[?25l"):raw.index("==EXIT:")])

    def test_ctrl_c_at_every_prompt_of_the_first_run_assistant(self):
        term = self.run_program(config=False)
        term.wait_for("Bitte geben Sie die URL / Adresse der PROFFIX REST-API ein")
        term.send("https://erp")
        term.key("ctrl-c")
        term.wait_for("Prompt failed ^C")
        # The remaining prompts get an end of input, then the menu an interrupt.
        for label in ("den Port", "die gewünschte PROFFIX Datenbank", "den Benutzer der PROFFIX",
                      "das Passwort für den Benutzer", "den Benutzer für Alltron",
                      "das Passwort für Alltron"):
            term.wait_for(label)
            term.key("ctrl-d")
        while True:
            term.settle(0.5)
            if "Hilfe:" in term.text():
                term.key("ctrl-c")
                break
            if b"==EXIT:" in term.raw:
                break
            term.key("ctrl-d")
        self.settings_after(term, 0)


if __name__ == "__main__":
    main()
