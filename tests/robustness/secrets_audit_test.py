"""Secrets audit: a journey of the real program in a pseudo-terminal (first run with the
passwords typed, the database choice with the REST API password, the credential changes, the
settings check, the update, an article search, its import, an offer and the CSV export), then
a search of everything the
program left or showed for the three plain passwords: the working folder, the key folder,
the screen, the error stream and what the peers received. None may hold them, except the
web shop password in the shop's own login form; the configuration file holds the secrets
only in their protected form.

The key file lies in the journey's own home folder (HOME), never the account's that runs the
test; it is searched but never printed or copied.
"""
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from private_ports import isolate  # noqa: E402
from tui import BACK, MAIN_MENU, SETTINGS_MENU, Terminal, main, private_home  # noqa: E402

PROGRAM, PEERS, SHOP_PORT, UPDATE_PORT, ASSET = sys.argv[1:6]
# The peers take the demo program's fixed ports: in a network namespace of this test's own.
isolate([int(SHOP_PORT), int(UPDATE_PORT)])
del sys.argv[1:6]

ERP_PASSWORD = "Erp-Geheim-4711"
SHOP_PASSWORD = "Shop-Geheim-0815"
REST_PASSWORD = "Rest-Geheim-1234"
PLAIN = {"ERP password": ERP_PASSWORD, "web shop password": SHOP_PASSWORD,
         "REST API password": REST_PASSWORD}
ERP_USER = "AUDIT"
SHOP_USER = "KUNDE@FIRMA.CH"

PROTECTED = "orvandel:protected:v2:"


def sha256(text):
    return hashlib.sha256(text.encode()).hexdigest()


class SecretsAudit(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="orvandel-audit-")
        self.addCleanup(self.tmp.cleanup)
        self.work = os.path.join(self.tmp.name, "work")
        self.bin = os.path.join(self.tmp.name, "bin")
        os.makedirs(self.work)
        os.makedirs(self.bin)
        # A copy of the program, so that no update can touch the build.
        self.program = os.path.join(self.bin, os.path.basename(PROGRAM))
        shutil.copy2(PROGRAM, self.program)
        self.stderr = os.path.join(self.tmp.name, "stderr.log")
        self.home = private_home(self.tmp.name)
        self.record = os.path.join(self.tmp.name, "peers.log")
        self.peers = subprocess.Popen(
            [PEERS, SHOP_PORT, UPDATE_PORT, ASSET, self.record, ERP_USER, ERP_PASSWORD,
             REST_PASSWORD, SHOP_USER, SHOP_PASSWORD],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
            env={**os.environ, "HOME": self.home})
        first = self.peers.stdout.readline()
        ready = self.peers.stdout.readline()
        self.assertTrue(first.startswith("ERP ") and ready == "ready\n", first + ready)
        self.erp_port = int(first.split()[1])
        self.screen = b""

    def tearDown(self):
        if self.peers.poll() is None:
            self.peers.stdin.close()
            self.peers.wait(timeout=30)

    # --- the program ---------------------------------------------------------------------

    def start(self):
        self.term = Terminal(["/bin/sh", "-c", 'exec "$0" 2>>"$1"', self.program, self.stderr],
                             cwd=self.work, home=self.home, timeout=30)

    def stop(self, status=0):
        self.assertEqual(self.term.exit_status(), status)
        self.screen += self.term.raw

    def answer(self, label, value):
        self.term.wait_for(label)
        self.term.settle(0.2)
        self.term.line(value)

    def pick(self, entries, name, shown="Hilfe:"):
        self.term.wait_for(shown)
        self.term.settle(0.3)
        for _ in range(entries.index(name)):
            self.term.key("down")
        self.term.settle(0.3)
        self.term.key("enter")

    def back(self):
        self.term.wait_for(BACK)
        self.term.settle(0.2)
        self.term.key("enter")

    # --- the journey -----------------------------------------------------------------------

    def journey(self):
        # First run: the assistant asks for everything, the passwords typed.
        self.start()
        for label, value in [
                ("Bitte geben Sie die URL / Adresse der PROFFIX REST-API ein", "http://erp.example.ch"),
                ("Bitte geben Sie den Port der PROFFIX REST-API an", "8999"),
                ("Bitte geben Sie die gewünschte PROFFIX Datenbank an", "demodb"),
                ("Bitte geben Sie den Benutzer der PROFFIX REST-API ein", ERP_USER.lower()),
                ("Bitte geben Sie das Passwort für den Benutzer ein", ERP_PASSWORD),
                ("Bitte geben Sie den Benutzer für Alltron ein", SHOP_USER.lower()),
                ("Bitte geben Sie das Passwort für Alltron ein", SHOP_PASSWORD)]:
            self.answer(label, value)
        self.pick(MAIN_MENU, "Beenden")
        self.stop()

        # The ERP's address as a user edits it in the file (the prompt takes host names only).
        # The sealed ERP password is bound to the address it was typed for and would no longer
        # open, so the edit puts the password's digest in the plain form of older files, which
        # the program takes and seals again, bound to the new address, at its next write.
        path = os.path.join(self.work, "config-alltron.json")
        with open(path, encoding="utf-8") as f:
            config = json.load(f)
        config["proffix"]["url"] = "http://127.0.0.1"
        config["proffix"]["port"] = str(self.erp_port)
        config["proffix"]["passwort"] = sha256(ERP_PASSWORD)
        with open(path, "w", encoding="utf-8") as f:
            json.dump(config, f)

        self.start()
        # The database choice asks for the REST API password, then offers the credentials.
        self.pick(MAIN_MENU, "Einstellungen")
        self.pick(SETTINGS_MENU, "PROFFIX Datenbank ändern")
        self.answer("Bitte geben Sie das Passwort für die REST-API ein", REST_PASSWORD)
        self.term.wait_for("DEMODB")
        self.term.settle(0.3)
        self.term.key("enter")
        self.answer("Möchten Sie den Benutzer / Passwort für die REST-API anpassen?", "y")
        self.answer("Bitte geben Sie den Benutzer der PROFFIX REST-API ein", ERP_USER.lower())
        self.answer("Bitte geben Sie das Passwort für den Benutzer ein", ERP_PASSWORD)
        self.pick(SETTINGS_MENU, "Alltron Benutzer / Passwort ändern")
        self.answer("Bitte geben Sie den Benutzer für Alltron ein", SHOP_USER.lower())
        self.answer("Bitte geben Sie das Passwort für Alltron ein", SHOP_PASSWORD)
        self.pick(SETTINGS_MENU, "Einstellungen prüfen")
        self.term.wait_for("Alles in Ordnung.")
        self.back()
        self.pick(SETTINGS_MENU, "Tool aktualisieren")
        self.term.wait_for("Update mit Version: 99.0.0")
        self.back()
        self.pick(SETTINGS_MENU, "Zurück")

        # An article search and its import log into the shop and the ERP.
        self.pick(MAIN_MENU, "Neuen Artikel hinzufügen")
        self.answer("Suche", "thinkpad")
        self.term.wait_for("Produkte")
        self.term.settle(0.3)
        self.term.key("enter")
        self.term.wait_for("OK Artikelnr")
        self.back()
        self.pick(MAIN_MENU, "PROFFIX Artikel erstellen")
        self.pick(["Aus manueller Artikelselektion", "Aus Alltron Warenkorb"],
                  "Aus manueller Artikelselektion", shown="Aus Alltron Warenkorb")
        self.term.wait_for("Artikel fehlgeschlagen.")
        self.back()

        # An offer for an ERP address with the selection as article positions.
        self.pick(MAIN_MENU, "PROFFIX Dokument erstellen")
        self.term.wait_for("Welchen Dokumenttyp möchten Sie erstellen?")
        self.term.wait_for("Bestellung")
        self.term.settle(0.3)
        self.term.key("enter")
        self.answer("Suche in PROFFIX Adressen nach", "Muster")
        self.term.wait_for("Für welche Adresse möchten Sie das Dokument erstellen?")
        self.term.settle(0.3)
        self.term.key("enter")
        self.term.wait_for("OK Adressnr:")
        self.pick(["Aus manueller Artikelselektion", "Aus Alltron Warenkorb"],
                  "Aus manueller Artikelselektion", shown="Aus Alltron Warenkorb")
        self.pick(["Import in Artikelstamm", "Als Freie Position"], "Import in Artikelstamm",
                  shown="Als Freie Position")
        self.term.wait_for("wurde erfolgreich erstellt.")
        self.back()

        # The CSV export of the selection.
        self.pick(MAIN_MENU, "CSV schreiben (old-fashioned...)")
        self.term.wait_for("erfolgreich in CSV")
        self.back()
        self.pick(MAIN_MENU, "Beenden")
        self.stop()

    # --- the search ---------------------------------------------------------------------------

    def assert_clean(self, where, data, allowed=()):
        for name, secret in PLAIN.items():
            if name in allowed:
                continue
            # Never print the data: it may hold what the test looks for.
            self.assertNotIn(secret.encode(), data, f"the plain {name} is in {where}")

    def test_no_plain_password_is_stored_shown_logged_or_sent_astray(self):
        self.journey()
        self.peers.stdin.close()
        self.assertEqual(self.peers.wait(timeout=30), 0)

        self.assert_clean("what the screen showed", self.screen)
        with open(self.stderr, "rb") as f:
            self.assert_clean("the error stream", f.read())
        files = []
        for folder in (self.work, self.bin):
            for root, _, names in os.walk(folder):
                files += [os.path.join(root, n) for n in names]
        self.assertIn(os.path.join(self.work, "config-alltron.json"), files)
        for path in files:
            with open(path, "rb") as f:
                self.assert_clean(os.path.relpath(path, self.tmp.name), f.read())
        key_folder = os.path.join(self.home, ".config", "orvandel")
        # The program protected the secrets with its key: the folder is there to be searched.
        self.assertTrue(os.path.isfile(os.path.join(key_folder, "secret.key")), key_folder)
        for root, _, names in os.walk(key_folder):
            for n in names:
                with open(os.path.join(root, n), "rb") as f:
                    self.assert_clean("the key folder", f.read())

        # The file holds the three secrets protected only: not even their digests in clear.
        with open(os.path.join(self.work, "config-alltron.json"), encoding="utf-8") as f:
            text = f.read()
        config = json.loads(text)
        for section, key in (("proffix", "passwort"), ("proffix", "restapipasswort"),
                             ("alltron", "passwort")):
            self.assertTrue(config[section][key].startswith(PROTECTED), f"{section}.{key}")
        for secret in (ERP_PASSWORD, REST_PASSWORD):
            self.assertNotIn(sha256(secret), text)

        # The ERP gets digests only; the shop gets its own password in its login form only.
        with open(self.record, "rb") as f:
            requests = f.read().split(b"\n\x1e\n")
        erp = [r for r in requests if r.startswith(b"ERP ")]
        shop = [r for r in requests if r.startswith(b"SHOP ")]
        self.assertTrue(erp and shop)
        self.assertIn(sha256(ERP_PASSWORD).encode(), b"".join(erp))
        self.assertIn(sha256(REST_PASSWORD).encode(), b"".join(erp))
        self.assert_clean("what the ERP received", b"".join(erp))
        logins = [r for r in shop if r.startswith(b"SHOP POST /action/account/login")]
        self.assertTrue(logins)
        for r in shop:
            self.assert_clean("what the shop received", r,
                              allowed=("web shop password",) if r in logins else ())


if __name__ == "__main__":
    main()
