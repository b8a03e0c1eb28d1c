"""Article search against the simulator's shop: a short term is refused, a term without
result says so, suggestions are picked into the selection, and the list shows them."""
import urllib.parse

from journey import THINKPAD_E16, THINKPAD_T14, Journey, header, main


class SearchJourney(Journey):
    def test_search_add_and_list(self):
        self.start()
        self.main_menu("Gewählte Artikel zeigen")
        self.expect("Es wurden noch keine Artikel ausgewählt.", "the selection list")
        self.back()

        # A term of two letters is refused; with "ThinkPad" the shop suggests three articles.
        self.main_menu("Neuen Artikel hinzufügen")
        self.expect("Suche", "the article search")
        self.term.settle(0.2)
        self.term.send("Th")
        self.term.key("enter")
        self.term.wait_for("Suchbegriff muss mindestes 3 Zeichen haben")
        self.term.line("inkPad")
        screen = self.term.wait_for("Link:")
        self.assertIn("Produkte", screen)
        self.assertIn(THINKPAD_T14[1], screen)
        self.assertIn(THINKPAD_E16[1], screen)
        self.assertIn("Lenovo ThinkPad Universal Thunderbolt 4 Dock", screen)
        self.assertRegex(screen, r"Artikelnr:\s+1012345")
        self.assertRegex(screen, r"UVP:\s+\S+")
        self.pick(1, "Produkte")
        self.term.wait_for(f"OK Artikelnr: {THINKPAD_E16[0]}")
        self.back()

        searches = self.sim.requests("shop", "GET", r"^/json/searchSuggestion$")
        self.assertEqual(len(searches), 1)
        self.assertEqual(urllib.parse.parse_qs(searches[0]["query"]), {"searchTerm": ["ThinkPad"]})
        self.assertIsNone(header(searches[0], "Cookie"))

        self.add_article("ThinkPad", 0, THINKPAD_T14[0])
        self.add_article("ThinkPad", 1, THINKPAD_E16[0])

        # Nothing found: the message runs into the wait for Enter on the same line.
        self.main_menu("Neuen Artikel hinzufügen")
        self.term.wait_for("Suche")
        self.term.settle(0.2)
        self.term.line("xyzzy")
        self.term.wait_for("Fehler: Zum Suchbegriff xyzzy wurde nichts gefunden.Zurück mit Enter...")
        self.back()

        self.main_menu("Gewählte Artikel zeigen")
        screen = self.term.wait_for("Total: 3 Artikel")
        self.assertIn(f"Pos: 1 {THINKPAD_E16[0]} {THINKPAD_E16[1]}", screen)
        self.assertIn(f"Pos: 2 {THINKPAD_T14[0]} {THINKPAD_T14[1]}", screen)
        self.assertIn(f"Pos: 3 {THINKPAD_E16[0]} {THINKPAD_E16[1]}", screen)
        self.back()
        # Searching reads suggestions only: no login, no article page, nothing in the ERP.
        self.assertEqual({r["path"] for r in self.sim.requests("shop")}, {"/json/searchSuggestion"})
        self.assertEqual(self.sim.requests("erp"), [])
        self.assert_sessions_closed([])
        self.quit()


if __name__ == "__main__":
    main()
