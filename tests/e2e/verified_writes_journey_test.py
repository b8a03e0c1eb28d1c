"""Nothing wrong is written silently, against the simulator's faults: a wrong shop password,
a page without a price, a page without its weight row (also at 80x24 and 60x20), a page that
answers 503 once or always (tried again on "y"), and a document post whose connection the ERP
drops."""
import json
import signal
import time

import document_journey_test
import import_journey_test
from journey import PROGRAM, SHOP, THINKPAD_E16, THINKPAD_T14, Journey, header, main
from tui import Terminal

TRY_AGAIN = "Nur die fehlgeschlagenen Artikel erneut versuchen?"


class FaultJourney(Journey):
    import_from = import_journey_test.ImportJourney.import_from
    choose_offer_for_muster = document_journey_test.DocumentJourney.choose_offer_for_muster

    def import_selection_until(self, text):
        """Imports the selection and waits for the text."""
        self.main_menu("PROFFIX Artikel erstellen")
        self.term.wait_for("Artikelquelle auswählen")
        self.pick(0, "Aus Alltron Warenkorb")
        return self.term.wait_for(text)

    def offer_of_the_t14(self):
        """An offer for Max Muster with the ThinkPad T14 as article position; the address."""
        self.start()
        self.add_article("ThinkPad T14", 0, THINKPAD_T14[0])
        address = self.choose_offer_for_muster()
        self.pick(0, "Aus Alltron Warenkorb")
        self.pick(0, "Als Freie Position")
        return address

    def erp_writes(self):
        return self.sim.requests("erp", path=r"/pxapi/v2/(LAG/Artikel|AUF/Dokument)")

    def created_numbers(self):
        return sorted(json.loads(r["body"])["ArtikelNr"].strip()
                      for r in self.sim.requests("erp", "POST", r"/pxapi/v2/LAG/Artikel$"))


class WrongShopPassword(FaultJourney):
    sim_args = ("--shop-fault", "wrong-password")

    def test_the_login_fails_in_red_and_nothing_reaches_the_erp(self):
        self.start()
        self.add_article("ThinkPad T14", 0, THINKPAD_T14[0])
        screen = self.import_selection_until("konnte nicht in Alltron eingeloggt werden")
        # The line is wider than the terminal: the raw output holds it whole.
        self.term.wait_raw("Der Benutzer 'DEMO@ORVANDEL.CH' konnte nicht in Alltron eingeloggt "
                           "werden: Der Shop zeigt wieder das Anmeldeformular; Benutzername oder "
                           "Passwort stimmen wohl nicht.".encode())
        self.term.wait_raw(b"\x1b[31mX\t\x1b[0mDer Benutzer 'DEMO@ORVANDEL.CH' konnte nicht")
        self.assertNotIn("wurde in Alltron eingeloggt", screen)
        self.back()
        self.assertEqual(self.erp_writes(), [])
        self.assertEqual(self.sim.requests("shop", path=r"^/artikel/"), [])
        self.quit()  # the menu goes on


class PageWithoutPrice(FaultJourney):
    sim_args = ("--shop-fault", f"no-price:{THINKPAD_E16[0]}")

    def test_the_page_is_named_not_written_and_the_others_are(self):
        self.start()
        self.add_article("ThinkPad T14", 0, THINKPAD_T14[0])
        self.add_article("ThinkPad E16", 0, THINKPAD_E16[0])
        screen = self.import_selection_until(TRY_AGAIN)
        self.term.assert_shows(f"Artikel {THINKPAD_E16[0]} ({SHOP}/artikel/{THINKPAD_E16[0]}/")
        self.term.assert_shows("wird nicht übernommen: Einkaufspreis fehlt. Die Seiten des Shops "
                               "haben sich vielleicht geändert.")
        self.assertIn("1 Artikel erstellt, 0 Artikel aktualisiert und 0 Artikel fehlgeschlagen.",
                      screen)
        self.assertRegex(screen, rf"X\s+{THINKPAD_E16[0]}: Einkaufspreis fehlt")
        self.term.settle(0.3)
        self.term.key("enter")  # no: back to the menu
        self.back()
        self.assertEqual(self.created_numbers(), [THINKPAD_T14[0]])
        self.assertEqual(self.sim.requests("erp", path=rf"LAG/Artikel/(%20)?{THINKPAD_E16[0]}$"),
                         [])
        self.quit()


class PageWithoutWeightRow(FaultJourney):
    sim_args = ("--shop-fault", f"row-removed:{THINKPAD_T14[0]}")

    def test_the_article_is_written_without_its_weight_and_a_red_line_says_so(self):
        red_line = (f"\x1b[31mX\t\x1b[0mArtikel '{THINKPAD_T14[1]}': Gewicht nicht gelesen (an "
                    "seiner Stelle steht 'Kategorie'); in PROFFIX nicht geändert. Die Seiten des "
                    "Shops haben sich vielleicht geändert.").encode()
        for cols, rows in [(120, 40), (80, 24), (60, 20)]:
            with self.subTest(size=f"{cols}x{rows}"):
                self.term = Terminal([PROGRAM], cwd=self.demo, home=self.home, cols=cols,
                                     rows=rows, timeout=30)
                self.term.wait_for("Hilfe:")
                self.add_article("ThinkPad T14", 0, THINKPAD_T14[0])
                self.main_menu("PROFFIX Artikel erstellen")
                self.expect("Artikelquelle auswählen", "the article import")
                self.pick(0, "Aus Alltron Warenkorb")
                # The line is wider than the narrow terminals: the raw output holds it whole.
                self.term.wait_raw(b"Artikel fehlgeschlagen")
                self.term.wait_raw(red_line)
                self.assertNotIn(TRY_AGAIN.encode(), self.term.raw)
                self.back()
                self.quit()
        writes = self.sim.requests("erp", path=rf"/pxapi/v2/LAG/Artikel(/%20{THINKPAD_T14[0]})?$")
        self.assertEqual([w["method"] for w in writes if w["method"] != "GET"],
                         ["POST", "PUT", "PUT"])
        # Created without a weight; each update sends back the weight the ERP holds (none).
        sent = [json.loads(w["body"]) for w in writes if w["method"] != "GET"]
        self.assertNotIn("Gewicht", sent[0])
        self.assertEqual([body.get("Gewicht") for body in sent[1:]], [0, 0])


class PageThatAnswers503Once(FaultJourney):
    sim_args = ("--shop-fault", f"status:503:/artikel/{THINKPAD_T14[0]}/*:1")

    def test_it_is_imported_on_the_second_try_without_a_word(self):
        self.start()
        self.add_article("ThinkPad T14", 0, THINKPAD_T14[0])
        screen = self.import_from(0)
        self.assertIn("1 Artikel erstellt, 0 Artikel aktualisiert und 0 Artikel fehlgeschlagen.",
                      screen)
        self.assertNotIn("Kein Artikel", screen)
        self.assertNotIn(TRY_AGAIN, screen)
        self.back()
        pages = self.sim.requests("shop", "GET", rf"^/artikel/{THINKPAD_T14[0]}/")
        self.assertEqual([p["status"] for p in pages], [503, 200])
        self.assertEqual(self.created_numbers(), [THINKPAD_T14[0]])
        # Every request names the program and its version.
        for r in self.sim.requests():
            self.assertRegex(header(r, "User-Agent") or "", r"^Orvandel/\d+\.\d+\.\d+", r["path"])
        self.quit()


class PageThatAlwaysFails(FaultJourney):
    sim_args = ("--shop-fault", f"status:503:/artikel/{THINKPAD_T14[0]}/*")

    def test_it_is_named_and_imported_on_yes_once_the_fault_is_cleared(self):
        self.start()
        self.add_article("ThinkPad T14", 0, THINKPAD_T14[0])
        screen = self.import_selection_until(TRY_AGAIN)
        self.term.assert_shows(f"Kein Artikel von {SHOP}/artikel/{THINKPAD_T14[0]}/")
        self.assertIn("0 Artikel erstellt, 0 Artikel aktualisiert und 0 Artikel fehlgeschlagen.",
                      screen)
        self.assertRegex(screen, rf"X\s+{THINKPAD_T14[0]}: Status 503")
        self.assertEqual(len(self.sim.requests("shop", "GET", rf"^/artikel/{THINKPAD_T14[0]}/")), 3)

        self.sim.proc.send_signal(signal.SIGUSR1)
        deadline = time.time() + 10
        while "Fehlerfälle des Shops aufgehoben." not in self.sim.output():
            self.assertLess(time.time(), deadline, "the simulator did not clear its faults")
            time.sleep(0.05)
        self.term.settle(0.3)
        self.term.line("y")
        screen = self.term.wait_for(
            "1 Artikel erstellt, 0 Artikel aktualisiert und 0 Artikel fehlgeschlagen.")
        self.back()
        self.assertEqual(self.created_numbers(), [THINKPAD_T14[0]])
        self.quit()


class DocumentPostWithoutAnswer(FaultJourney):
    sim_args = ("--erp-fault", "drop-answer:AUF/Dokument")

    def test_the_post_goes_out_once_and_the_user_is_told_to_look(self):
        address = self.offer_of_the_t14()
        # The line is wider than the terminal: the raw output holds it whole, in red.
        self.term.wait_raw(
            f"\x1b[31mX\t\x1b[0mPROFFIX hat nicht geantwortet: Das Dokument vom Typ 'OF' für die "
            f"Adresse {address} wurde vielleicht erstellt, vielleicht nicht. Bitte in PROFFIX "
            "nachsehen, bevor Sie es noch einmal erstellen.".encode())
        self.back()
        posts = self.sim.requests("erp", "POST", r"/pxapi/v2/AUF/Dokument$")
        self.assertEqual([p["status"] for p in posts], [0])
        self.quit()


class ErpDropsTheKeptConnection(FaultJourney):
    sim_args = ("--erp-fault", "close-after-answer")

    def test_a_document_posted_after_the_drop_exists_once(self):
        self.offer_of_the_t14()
        screen = self.term.wait_for("wurde erfolgreich erstellt.")
        self.assertRegex(screen, r"Das Dokument 'OF \d+' wurde erfolgreich erstellt\.")
        self.back()
        posts = self.sim.requests("erp", "POST", r"/pxapi/v2/AUF/Dokument$")
        self.assertEqual([p["status"] for p in posts], [201])
        self.quit()


if __name__ == "__main__":
    main()
