"""First start without a configuration file: banner, assistant, main menu, search, exit."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from tui import Terminal, main, private_home  # noqa: E402

PROGRAM = os.environ.get("ORVANDEL_E2E_PROGRAM") or sys.argv.pop(1)
MENU_ENTRIES = ["Neuen Artikel hinzufügen", "Gewählte Artikel zeigen", "PROFFIX Dokument erstellen",
                "PROFFIX Artikel erstellen", "CSV schreiben (old-fashioned...)", "Einstellungen",
                "Beenden"]
MENU_HELP = "Durchsucht den kompletten Artikelstamm von"


def figlet_rows(text):
    out = subprocess.run(["figlet", "-f", "standard", "-w", "1000", text], check=True,
                         capture_output=True, text=True).stdout
    rows = [r.rstrip() for r in out.split("\n")]
    while rows and not rows[-1]:
        rows.pop()
    return rows


class FirstRun(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.elsewhere = tempfile.TemporaryDirectory()
        self.home = private_home(self.elsewhere.name)

    def tearDown(self):
        self.dir.cleanup()
        self.elsewhere.cleanup()

    def answer(self, term, label, value, confirmation):
        term.wait_for(label)
        term.line(value)
        # The last answer's line and the main menu's cleared screen may come in one read.
        term.wait_printed(confirmation)

    def test_assistant_writes_the_file_and_the_menu_searches_and_ends(self):
        term = Terminal([PROGRAM], cwd=self.dir.name, home=self.home)
        term.wait_for("Es wurde keine oder eine unvollständige Konfiguration gefunden.")
        screen = term.wait_for("Der Assistent für die Konfiguration wird gestartet:")
        self.assertIn("Keine Konfigurationseinträge zu Dokumenten gefunden.", screen)
        for row in figlet_rows("Orvandel"):
            if row.strip():
                self.assertIn(row, screen)

        # An address with an upper-case letter is rejected while typed and on Enter.
        term.wait_for("Bitte geben Sie die URL / Adresse der PROFFIX REST-API ein")
        term.send("https://Erp.example.ch")
        term.wait_raw(b"\x1b[31mx")
        term.key("enter")
        term.wait_for(">> Es muss eine gültige URL angegeben werden z.B:")
        for _ in range(len("Erp.example.ch")):
            term.key("backspace")
        term.line("erp.example.ch")
        term.wait_for("Die URL https://erp.example.ch wurde gespeichert.")

        self.answer(term, "Bitte geben Sie den Port der PROFFIX REST-API an", "8999",
                    "Der Port 8999 wurde gespeichert.")
        self.answer(term, "Bitte geben Sie die gewünschte PROFFIX Datenbank an", "demodb",
                    "Die Datenbank DEMODB wurde gespeichert.")
        self.answer(term, "Bitte geben Sie den Benutzer der PROFFIX REST-API ein", "px",
                    "Der Benutzer PX wurde gespeichert.")
        self.answer(term, "Bitte geben Sie das Passwort für den Benutzer ein", "geheim99",
                    "Das Password wurde gespeichert.")
        self.answer(term, "Bitte geben Sie den Benutzer für Alltron ein", "kunde",
                    "Der Benutzer KUNDE für Alltron wurde gespeichert.")
        self.answer(term, "Bitte geben Sie das Passwort für Alltron ein", "shop-pw",
                    "Das Password für Alltron wurde gespeichert.")
        self.assertNotIn("geheim99", term.text())
        self.assertNotIn(b"geheim99", term.raw)

        screen = term.wait_until(
            "the main menu",
            lambda screen: all(e in screen for e in MENU_ENTRIES + [MENU_HELP]))
        self.assertIn("Hilfe:", screen)

        with open(os.path.join(self.dir.name, "config-alltron.json"), encoding="utf-8") as f:
            raw = f.read()
        self.assertNotIn("geheim99", raw)
        self.assertNotIn("shop-pw", raw)
        config = json.loads(raw)
        self.assertEqual(sorted(config), ["alltron", "proffix", "standard"])
        self.assertEqual(config["proffix"]["url"], "https://erp.example.ch")
        self.assertEqual(config["proffix"]["port"], "8999")
        self.assertEqual(config["proffix"]["datenbank"], "DEMODB")
        self.assertEqual(config["proffix"]["benutzer"], "PX")
        self.assertEqual(config["alltron"]["benutzer"], "KUNDE")
        self.assertEqual(config["standard"]["artikel"], {"ertragskonto": 7000, "steuercode": 101})
        self.assertEqual(config["standard"]["dokument"],
                         {"adresse": "1", "dokumenttyp": "OF", "kondition": "1", "lieferart": "POST"})

        term.send("/")
        term.send("artikel")
        kept = ["Neuen Artikel hinzufügen", "Gewählte Artikel zeigen", "PROFFIX Artikel erstellen"]
        dropped = ["PROFFIX Dokument erstellen", "Einstellungen", "Beenden"]
        # The search line is drawn before the list below it: the list is judged once drawn.
        screen = term.wait_until(
            "the list filtered by 'artikel'",
            lambda screen: "Search: artikel" in screen and not any(e in screen for e in dropped))
        for entry in kept:
            self.assertIn(entry, screen)
        term.send("/")
        term.wait_for("Mit den Tasten j k l h wird navigiert und mit Taste / gesucht")
        for _ in range(6):
            term.key("down")
        term.settle()
        term.key("enter")
        self.assertEqual(term.exit_status(), 0)

    def test_ctrl_c_in_the_main_menu_ends_the_program(self):
        config = {"proffix": {"url": "https://erp.example.ch", "port": "8999", "datenbank": "D",
                              "benutzer": "PX", "passwort": "x" * 64},
                  "alltron": {"benutzer": "KUNDE", "passwort": "pw1"},
                  "standard": {"artikel": {"ertragskonto": 7000, "steuercode": 101},
                               "dokument": {"adresse": "1", "dokumenttyp": "OF", "kondition": "1",
                                            "lieferart": "POST"}}}
        with open(os.path.join(self.dir.name, "config-alltron.json"), "w", encoding="utf-8") as f:
            json.dump(config, f)
        term = Terminal([PROGRAM], cwd=self.dir.name, home=self.home)
        term.wait_for("Hilfe:")
        term.key("ctrl-c")
        term.wait_for("Prompt failed ^C")
        self.assertEqual(term.exit_status(), 0)


if __name__ == "__main__":
    main()
