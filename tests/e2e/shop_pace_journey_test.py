"""A shop that asks the program to wait (429 with Retry-After), in a terminal of 80x24: a
short pause goes unnoticed, a longer one is told in one yellow line, and both requests are
sent again and carried out."""
from journey import PROGRAM, THINKPAD_T14, Journey, main
from tui import Terminal

WAIT_LINE = "Alltron bittet zu warten, weiter in 3 Sekunden..."


class ShopAsksToWait(Journey):
    sim_args = ("--shop-fault", "throttle:1:/json/searchSuggestion:1",
                "--shop-fault", f"throttle:3:/artikel/{THINKPAD_T14[0]}/*:1")

    def test_a_long_pause_is_told_once_and_the_article_is_imported(self):
        self.term = Terminal([PROGRAM], cwd=self.demo, home=self.home, cols=80, rows=24,
                             timeout=30)
        self.term.wait_for("Hilfe:")
        self.add_article("ThinkPad T14", 0, THINKPAD_T14[0])
        # One second is no pause worth a word.
        self.assertNotIn("Alltron bittet zu warten", self.term.printed())
        searches = self.sim.requests("shop", "GET", r"^/json/searchSuggestion$")
        self.assertEqual([s["status"] for s in searches], [429, 200])

        self.main_menu("PROFFIX Artikel erstellen")
        self.expect("Artikelquelle auswählen", "the article import")
        self.pick(0, "Aus Alltron Warenkorb")
        # Shown whole, or (under Wine, whose console breaks a long line early) wrapped.
        self.term.wait_shown(
            "1 Artikel erstellt, 0 Artikel aktualisiert und 0 Artikel fehlgeschlagen.")
        self.term.wait_raw(f"\x1b[33m...\t\x1b[0m{WAIT_LINE}".encode())
        if self.term.redraws_in_place:
            # Wine's console repaints what was written, so only here is each line sent once.
            self.assertEqual(self.term.printed().count(WAIT_LINE), 1)
        pages = self.sim.requests("shop", "GET", rf"^/artikel/{THINKPAD_T14[0]}/")
        self.assertEqual([p["status"] for p in pages], [429, 200])
        self.back()
        self.assertEqual(self.sim.erp_logins(), [["LAG"]])
        self.assertEqual(self.sim.erp_live_sessions(), 0)
        self.quit()


if __name__ == "__main__":
    main()
