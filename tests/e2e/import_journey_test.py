"""Article import into the simulator's ERP: from the selection (created, then updated on the
second run) and from the shop cart."""
import json

from journey import CART_ARTICLES, SHOP, THINKPAD_T14, Journey, header, main


class ImportJourney(Journey):
    def import_from(self, source_row):
        self.main_menu("PROFFIX Artikel erstellen")
        self.expect("Artikelquelle auswählen", "the article import")
        self.pick(source_row, "Aus Alltron Warenkorb")
        return self.term.wait_for("Artikel fehlgeschlagen.")

    def test_import_from_the_selection_creates_then_updates(self):
        self.start()
        self.main_menu("PROFFIX Artikel erstellen")
        self.expect("Artikelquelle auswählen", "the article import")
        self.pick(0, "Aus Alltron Warenkorb")
        self.term.wait_for("Es wurde noch kein Artikel ausgewählt.")
        self.back()
        self.assertEqual(self.sim.requests(), [])

        self.add_article("ThinkPad T14", 0, THINKPAD_T14[0])
        screen = self.import_from(0)
        self.assertIn("Der Benutzer 'DEMO@ORVANDEL.CH' wurde in Alltron eingeloggt.", screen)
        self.assertIn(f"Rufe Daten von {SHOP}/artikel/{THINKPAD_T14[0]}/", screen)
        self.assertIn("Angemeldet an PROFFIX REST-API", screen)
        self.assertIn("1 Artikel abgerufen. Importiere in PROFFIX...", screen)
        self.assertIn("in PROFFIX erstellt.", screen)
        self.assertIn("Abgemeldet von der PROFFIX REST-API", screen)
        self.assertIn("1 Artikel erstellt, 0 Artikel aktualisiert und 0 Artikel fehlgeschlagen.", screen)
        self.term.wait_raw(b"\x1b[32m1 Artikel erstellt\x1b[0m, \x1b[33m0 Artikel aktualisiert\x1b[0m"
                           b" und \x1b[31m0 Artikel fehlgeschlagen\x1b[0m.")
        self.back()

        login = self.sim.requests("shop", "POST", r"^/action/account/login$")
        self.assertEqual(len(login), 1)
        self.assertIn("email=DEMO%40ORVANDEL.CH", login[0]["body"])
        page = self.sim.requests("shop", "GET", rf"^/artikel/{THINKPAD_T14[0]}/")
        self.assertEqual(len(page), 1)
        self.assertIn("ALLTRONSESSID=", header(page[0], "Cookie") or "")
        # The import ends no shop session.
        self.assertEqual(self.sim.requests("shop", "POST", "logout"), [])
        created = self.sim.requests("erp", "POST", r"/pxapi/v2/LAG/Artikel$")
        self.assertEqual(len(created), 1)
        self.assertEqual(created[0]["status"], 201)
        article = json.loads(created[0]["body"])
        # The number as read from the article page (which may keep a blank after its label).
        self.assertEqual(article["ArtikelNr"].strip(), THINKPAD_T14[0])
        self.assertTrue(article["Bezeichnung1"])
        login = self.sim.requests("erp", "POST", r"PRO/Login$")[0]
        self.assertEqual(json.loads(login["body"])["Module"], ["LAG"])
        # The import ends its ERP session; its shop session is dropped without a logout, and
        # the shop keeps it (the import sends none).
        self.assertEqual(self.sim.erp_logins(), [["LAG"]])
        self.assertEqual(self.sim.erp_live_sessions(), 0)
        self.assertEqual(self.sim.shop_logged_in(), ["DEMO@ORVANDEL.CH"])

        # The same selection again: the article exists now and is updated.
        screen = self.import_from(0)
        self.assertIn("in PROFFIX aktualisiert.", screen)
        self.assertIn("0 Artikel erstellt, 1 Artikel aktualisiert und 0 Artikel fehlgeschlagen.", screen)
        self.back()
        updated = self.sim.requests("erp", "PUT", rf"/pxapi/v2/LAG/Artikel/(%20)?{THINKPAD_T14[0]}$")
        self.assertEqual([r["status"] for r in updated], [204])
        self.assertEqual(json.loads(updated[0]["body"])["ArtikelNr"], article["ArtikelNr"])
        self.assertEqual(self.sim.erp_logins(), [["LAG"], ["LAG"]])
        self.assertEqual(self.sim.erp_live_sessions(), 0)
        self.quit()

    def test_import_from_the_cart(self):
        self.start()
        screen = self.import_from(1)
        self.assertIn(f"Rufe Daten von {SHOP}/warenkorb/uebersicht ab...", screen)
        self.assertIn(f"{len(CART_ARTICLES)} Artikel abgerufen. Importiere in PROFFIX...", screen)
        self.assertIn(f"{len(CART_ARTICLES)} Artikel erstellt, 0 Artikel aktualisiert und "
                      "0 Artikel fehlgeschlagen.", screen)
        self.back()

        cart = self.sim.requests("shop", "GET", r"^/warenkorb/uebersicht$")
        self.assertEqual(len(cart), 1)
        self.assertIn("ALLTRONSESSID=", header(cart[0], "Cookie") or "")
        pages = self.sim.requests("shop", "GET", r"^/artikel/")
        self.assertEqual(sorted(p["path"].split("/")[2] for p in pages), sorted(CART_ARTICLES))
        created = self.sim.requests("erp", "POST", r"/pxapi/v2/LAG/Artikel$")
        self.assertEqual(sorted(json.loads(r["body"])["ArtikelNr"].strip() for r in created),
                         sorted(CART_ARTICLES))
        self.assertTrue(all(r["status"] == 201 for r in created))
        self.assertEqual(self.sim.erp_logins(), [["LAG"]])
        self.assertEqual(self.sim.erp_live_sessions(), 0)
        self.quit()


if __name__ == "__main__":
    main()
