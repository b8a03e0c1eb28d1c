"""The program in terminals narrower than its longest lines (80x24 and 60x20): prompts and
lists that wrap are redrawn in place, without stale copies, and text printed before a list on
the same line stays on screen; what is typed and chosen there is taken whole."""
import hashlib
import tempfile

from journey import PROGRAM, THINKPAD_T14, Journey, main
from tui import MAIN_MENU, Terminal

SIZES = [(80, 24), (60, 20)]
URL_LABEL = "Bitte geben Sie die URL / Adresse der PROFFIX REST-API ein"
MENU_HELP = "Mit den Tasten j k l h wird navigiert und mit Taste / gesucht"
LIST_HELP = "Mit j k l h navigieren oder mit / suchen"
LONG_URL = "https://proffix.treuhand-muster-und-partner.example.ch"


class WidthJourney(Journey):
    def start_at(self, cols, rows, folder=None):
        self.term = Terminal([PROGRAM], cwd=folder or self.demo, home=self.home, cols=cols,
                             rows=rows, timeout=30)
        return self.term

    def assert_once(self, text, where=""):
        """The text is on screen exactly once: a redraw left no stale copy (not under Wine,
        whose console does not redraw in place: see Terminal.redraws_in_place)."""
        if not self.term.redraws_in_place:
            return
        self.assertEqual(self.term.flat().count(text), 1,
                         f"{text!r} not shown exactly once {where}\n{self.term.text()}")

    def leave(self):
        self.term.child.terminate(force=True)
        self.term.child.close()

    def test_long_address_at_the_first_run_prompt(self):
        for cols, rows in SIZES:
            with self.subTest(size=f"{cols}x{rows}"), tempfile.TemporaryDirectory() as empty:
                self.start_at(cols, rows, empty)
                self.term.wait_for("Der Assistent für die Konfiguration wird gestartet:")
                self.term.wait_for("Bitte geben Sie die URL")
                for ch in LONG_URL:
                    self.term.send(ch)
                    self.term.settle(0.02)
                self.term.settle(0.3)
                self.assert_once(URL_LABEL, "while typing")
                self.term.assert_shows(LONG_URL)
                if self.term.redraws_in_place:  # under Wine the copies push it off the screen
                    self.term.assert_shows("Der Assistent für die Konfiguration wird gestartet:")
                self.term.key("enter")
                self.term.wait_shown(f"Die URL {LONG_URL} wurde gespeichert.")
                self.term.wait_for("Bitte geben Sie den Port")
                self.term.settle(0.3)
                self.assert_once(URL_LABEL, "after Enter")
                if self.term.redraws_in_place:
                    # Once in the answered prompt's line, once in the confirmation.
                    self.assertEqual(self.term.flat().count(LONG_URL), 2, self.term.text())
                self.leave()

    def test_moves_in_the_main_menu(self):
        for cols, rows in SIZES:
            with self.subTest(size=f"{cols}x{rows}"):
                self.start_at(cols, rows)
                self.term.wait_for("Hilfe:")
                self.term.settle(0.3)
                for move in ["down", "down", "down", "up", "down", "down", "down", "up", "up"]:
                    self.term.key(move)
                    self.term.settle(0.2)
                    self.assert_once(MENU_HELP, f"after {move}")
                    self.assert_once("Hilfe:", f"after {move}")
                    self.assert_once(" Menu: ", f"after {move}")
                self.term.wait_raw(b"\x1b[32m" + MAIN_MENU[3].encode())  # highlighted now
                self.quit_from(MAIN_MENU.index("Beenden") - 3)

    def test_a_lone_escape_leaves_the_next_key_alone(self):
        self.start_at(120, 40)
        self.term.wait_for("Hilfe:")
        self.term.settle(0.3)
        self.term.send("\x1b")  # the Esc key, nothing after it
        self.term.settle(0.3)
        self.term.send("j")
        self.term.wait_raw(b"\x1b[32m" + MAIN_MENU[1].encode(), timeout=5)
        self.quit_from(MAIN_MENU.index("Beenden") - 1)

    def quit_from(self, downs):
        for _ in range(downs):
            self.term.key("down")
        self.term.settle(0.2)
        self.term.key("enter")
        self.assertEqual(self.term.exit_status(), 0)

    def test_database_list_after_an_erp_error(self):
        # The ERP stops answering at the address the passwords are sealed for, so they still
        # open and the database list is the first thing that fails.
        self.assertEqual(self.sim.stop(), 0, "simulator ended badly:\n" + self.sim.output())
        key = hashlib.sha256(b"rest-api-demo").hexdigest()
        for cols, rows in SIZES:
            with self.subTest(size=f"{cols}x{rows}"):
                self.start_at(cols, rows)
                self.main_menu("Einstellungen")
                self.settings("PROFFIX Datenbank ändern")
                self.term.wait_for("Bitte wählen Sie die PROFFIX Datenbank aus")
                self.term.settle(0.3)
                self.term.assert_shows("Es ist ein Fehler aufgetreten: ")
                error = ""
                if self.term.redraws_in_place:
                    before = self.term.flat()
                    error = before[before.index("Es ist ein Fehler aufgetreten: "):]
                    error = error[:error.index(LIST_HELP)]
                for move in ["j", "k", "down", "up"]:
                    self.term.send({"j": "j", "k": "k", "down": "\x1b[B", "up": "\x1b[A"}[move])
                    self.term.settle(0.2)
                    self.assert_once(error + LIST_HELP, f"after {move}")
                    self.assert_once("Bitte wählen Sie die PROFFIX Datenbank aus", f"after {move}")
                self.assertNotIn(key.encode(), self.term.raw)
                self.term.key("ctrl-c")
                self.term.wait_shown("Prompt failed ^C")
                self.leave()

    def test_article_list_with_long_names(self):
        for cols, rows in SIZES:
            with self.subTest(size=f"{cols}x{rows}"):
                self.start_at(cols, rows)
                self.main_menu("Neuen Artikel hinzufügen")
                self.term.wait_for("Suche")
                self.term.settle(0.2)
                self.term.line("ThinkPad")
                self.term.wait_for("Link:")
                self.term.settle(0.3)
                first = self.term.flat()
                self.term.assert_shows(THINKPAD_T14[1])
                for move in ["down", "down", "up", "up"]:
                    self.term.key(move)
                    self.term.settle(0.2)
                    self.assert_once(LIST_HELP, f"after {move}")
                    self.assert_once(" Produkte: ", f"after {move}")
                    self.assert_once("Link:", f"after {move}")
                if self.term.redraws_in_place:
                    self.assertEqual(self.term.flat().count(THINKPAD_T14[1]),
                                     first.count(THINKPAD_T14[1]))
                self.term.key("enter")
                self.term.wait_for(f"OK Artikelnr: {THINKPAD_T14[0]}")
                self.back()
                self.quit()


if __name__ == "__main__":
    main()
