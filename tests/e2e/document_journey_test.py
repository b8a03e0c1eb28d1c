"""An offer for an ERP customer: with article positions from the selection, and with free
positions from the shop cart. The articles land in the article master either way."""
import json

from journey import CART_ARTICLES, THINKPAD_E16, THINKPAD_T14, Journey, main


class DocumentJourney(Journey):
    def choose_offer_for_muster(self):
        """Document type "Offerte", address search "Muster", first hit (Max Muster)."""
        self.main_menu("PROFFIX Dokument erstellen")
        screen = self.expect("Welchen Dokumenttyp möchten Sie erstellen?", "the document creation")
        screen = self.term.wait_for("Bestellung")
        for name, nr in [("Offerte", "OF"), ("Auftragsbestätigung", "AB"), ("Rechnung", "RE")]:
            self.assertIn(f"{name} ({nr})", screen)
        self.pick(0, "Bestellung")
        self.term.wait_for("Suche in PROFFIX Adressen nach")
        self.term.settle(0.2)
        self.term.line("Muster")
        screen = self.term.wait_for("Für welche Adresse möchten Sie das Dokument erstellen?")
        screen = self.term.wait_for("Erika")
        self.assertIn("Muster Max, 8000 Zürich", screen)
        self.assertIn("Muster Erika, 3000 Bern", screen)
        self.pick(0, "Erika")
        screen = self.term.wait_for("OK Adressnr:")
        return int(screen.split("OK Adressnr:")[1].split()[0])

    def posted_document(self):
        posts = self.sim.requests("erp", "POST", r"/pxapi/v2/AUF/Dokument$")
        self.assertEqual(len(posts), 1)
        self.assertEqual(posts[0]["status"], 201)
        return json.loads(posts[0]["body"])

    def test_offer_with_article_positions_from_the_selection(self):
        self.start()
        self.add_article("ThinkPad T14", 0, THINKPAD_T14[0])
        self.add_article("ThinkPad E16", 0, THINKPAD_E16[0])
        address = self.choose_offer_for_muster()
        self.pick(0, "Aus Alltron Warenkorb")  # from the selection
        self.pick(0, "Als Freie Position")  # into the article master
        screen = self.term.wait_for("wurde erfolgreich erstellt.")
        self.assertIn("2 Artikel abgerufen. Importiere in PROFFIX...", screen)
        self.assertIn("Der Benutzer 'DEMO@ORVANDEL.CH' wurde aus Alltron ausgeloggt.", screen)
        self.assertIn("Das Dokument wird in PROFFIX erstellt...", screen)
        self.assertLess(screen.index("aus Alltron ausgeloggt"), screen.index("Angemeldet an PROFFIX"))
        self.assertRegex(screen, r"OK {6}Das Dokument 'OF \d+' wurde erfolgreich erstellt\.")
        self.back()

        document = self.posted_document()
        self.assertEqual(document["Adresse"]["AdressNr"], address)
        self.assertEqual(document["Dokumenttyp"]["DokumenttypNr"], "OF")
        positions = document["Positionen"]
        self.assertEqual([p["PositionNr"] for p in positions], [10, 20])
        self.assertEqual(sorted(p["Artikel"]["ArtikelNr"].strip() for p in positions),
                         sorted([THINKPAD_T14[0], THINKPAD_E16[0]]))
        self.assertTrue(all(p["Positionstyp"] == 1 and p["Rechnen"] is True for p in positions))
        # Both articles went into the article master before the document.
        created = self.sim.requests("erp", "POST", r"/pxapi/v2/LAG/Artikel$")
        self.assertEqual(len(created), 2)
        logout = self.sim.requests("shop", "POST", r"^/action/account/logout$")
        self.assertEqual([r["status"] for r in logout], [302])
        # The types and the address are read under ADR, the articles written under LAG, the
        # document under AUF; every session is closed and the shop left logged out.
        self.assert_sessions_closed([["ADR"], ["ADR"], ["LAG"], ["AUF"]])
        self.quit()

    def test_offer_with_free_positions_from_the_cart(self):
        self.start()
        self.choose_offer_for_muster()
        self.pick(1, "Aus Alltron Warenkorb")
        self.pick(1, "Als Freie Position")
        screen = self.term.wait_for("wurde erfolgreich erstellt.")
        self.assertIn(f"{len(CART_ARTICLES)} Artikel abgerufen. Importiere in PROFFIX...", screen)
        self.back()

        positions = self.posted_document()["Positionen"]
        self.assertEqual([p["PositionNr"] for p in positions], [10, 20, 30, 40])
        for p in positions:
            self.assertEqual(p["Positionstyp"], 2)
            self.assertEqual(p["Menge"], 1)
            self.assertNotIn("Rechnen", p)
            self.assertTrue(p["Bezeichnung1"])
            self.assertFalse(p["Artikel"].get("ArtikelNr"))
        # Free positions too: every cart article is written into the article master first.
        created = self.sim.requests("erp", "POST", r"/pxapi/v2/LAG/Artikel$")
        self.assertEqual(sorted(json.loads(r["body"])["ArtikelNr"].strip() for r in created),
                         sorted(CART_ARTICLES))
        self.assert_sessions_closed([["ADR"], ["ADR"], ["LAG"], ["AUF"]])
        self.quit()


if __name__ == "__main__":
    main()
