"""Settings against the simulator's ERP: the check with the demo accounts and with a wrong
password, and the change of the database from the list the ERP offers."""
import hashlib
import json

from journey import Journey, header, main


def sha256(text):
    return hashlib.sha256(text.encode()).hexdigest()


class SettingsJourney(Journey):
    def check(self):
        self.settings("Einstellungen prüfen")
        return self.expect("Angemeldet an PROFFIX REST-API", "the configuration check")

    def test_check_passes_with_the_demo_accounts_and_fails_with_a_wrong_password(self):
        self.start()
        self.main_menu("Einstellungen")
        self.check()
        screen = self.term.wait_for("Es wurden keine Fehler gefunden. Alles in Ordnung.")
        # A tab after each tag: the next column is 8 on screen.
        self.assertIn("LOGIN   Angemeldet an PROFFIX REST-API", screen)
        self.assertIn("OK      Benutzername / Passwort sind in Ordnung.", screen)
        self.assertIn("OK      Das REST API Passwort ist in Ordnung.", screen)
        self.term.wait_raw(b"\x1b[32mOK\x1b[0m\tEs wurden keine Fehler gefunden. Alles in Ordnung.")

        logins = self.sim.requests("erp", "POST", r"/pxapi/v2/PRO/Login$")
        self.assertGreaterEqual(len(logins), 1)
        body = json.loads(logins[0]["body"])
        self.assertEqual(body["Benutzer"], "DEMO")
        self.assertEqual(body["Passwort"], sha256("demo-passwort"))
        self.assertEqual(body["Datenbank"], {"Name": "DEMODB"})
        self.assertEqual(body["Module"], ["ADR"])
        self.assertIsNone(header(logins[0], "pxsessionid"))
        # The check ends the session it opened.
        self.assertTrue(self.sim.requests("erp", "DELETE", r"/pxapi/v2/PRO/Login$"))
        keyed = [r for r in self.sim.requests("erp") if "key=" in r["query"]]
        self.assertTrue(keyed, "the REST API password was not checked")
        self.assertIn("key=" + sha256("rest-api-demo"), keyed[0]["query"])
        self.back()

        # A wrong ERP password: the user line is red, the REST API key still passes.
        self.settings("PROFFIX Benutzer / Passwort ändern")
        self.term.wait_for("Bitte geben Sie den Benutzer der PROFFIX REST-API ein")
        self.term.line("demo")
        self.term.wait_for("Der Benutzer DEMO wurde gespeichert.")
        self.term.wait_for("Bitte geben Sie das Passwort für den Benutzer ein")
        self.term.line("falsch")
        self.term.wait_for("Das Password wurde gespeichert.")
        # Stored protected; the login below shows which digest it holds.
        self.assertTrue(self.config()["proffix"]["passwort"].startswith("orvandel:protected:"))
        self.check()
        screen = self.term.wait_for("Es sind Fehler aufgetreten.")
        self.assertIn("Benutzername / Passwort scheinen nicht korrekt zu sein:", screen)
        self.assertIn("Das REST API Passwort ist in Ordnung.", screen)
        self.term.wait_raw(b"\x1b[31mX\x1b[0m\tEs sind Fehler aufgetreten.")
        rejected = [r for r in self.sim.requests("erp", "POST", r"PRO/Login$")
                    if json.loads(r["body"])["Passwort"] == sha256("falsch")]
        self.assertTrue(rejected)
        self.assertTrue(all(r["status"] == 401 for r in rejected))
        # Every login of the check names ADR; none is left open.
        self.assertEqual(self.sim.erp_logins(), [["ADR"]])
        self.assertEqual(self.sim.erp_live_sessions(), 0)
        self.back()
        self.settings("Zurück")
        self.quit()

    def test_database_change_stores_the_chosen_database(self):
        self.start()
        self.main_menu("Einstellungen")
        self.settings("PROFFIX Datenbank ändern")
        screen = self.expect("Bitte wählen Sie die PROFFIX Datenbank aus", "the database choice")
        screen = self.term.wait_for("SCHULUNG")
        self.assertIn("-> DEMODB", screen)
        self.assertIn("   PXSHOP", screen)
        self.assertIn("LOGIN   Angemeldet an PROFFIX REST-API", screen)
        self.pick(1, "SCHULUNG")
        screen = self.term.wait_for('Die Datenbank "PXSHOP" wurde ausgewählt.')
        self.assertIn("OK Datenbank: PXSHOP", screen)
        self.term.wait_for("Möchten Sie den Benutzer / Passwort für die REST-API anpassen?")
        self.term.line("n")
        self.term.wait_for("? Einstellungen:")
        self.assertEqual(self.config()["proffix"]["datenbank"], "PXSHOP")

        listed = self.sim.requests("erp", "GET", r"/pxapi/v2/PRO/Datenbank$")
        self.assertEqual(len(listed), 1)
        self.assertIn("key=" + sha256("rest-api-demo"), listed[0]["query"])

        # The check now logs in to the chosen database.
        self.check()
        self.term.wait_for("Es wurden keine Fehler gefunden. Alles in Ordnung.")
        last_login = self.sim.requests("erp", "POST", r"PRO/Login$")[-1]
        self.assertEqual(json.loads(last_login["body"])["Datenbank"], {"Name": "PXSHOP"})
        # The list is read with the key alone; only the check logs in.
        self.assert_sessions_closed([["ADR"]])
        self.back()
        self.settings("Zurück")
        self.quit()


if __name__ == "__main__":
    main()
