"""CSV export of the selection: the shop pages are read, the file is written into the working
folder, and the shop session is ended."""
import csv
import os

from journey import THINKPAD_E16, THINKPAD_T14, Journey, main

HEADER = ["ArtikelNr", "Bezeichnung1", "Bezeichnung2", "Bezeichnung3", "Bezeichnung4",
          "Bezeichnung5", "Einkaufspreis", "Verkaufspreis1", "Gewicht", "Waehrung", "Steuercode"]


class CsvJourney(Journey):
    def test_export_of_the_selection(self):
        self.start()
        self.add_article("ThinkPad T14", 0, THINKPAD_T14[0])
        self.add_article("ThinkPad E16", 0, THINKPAD_E16[0])
        self.add_article("ThinkPad T14", 0, THINKPAD_T14[0])
        self.main_menu("CSV schreiben (old-fashioned...)")
        screen = self.expect("erfolgreich in CSV", "the CSV export")
        # The article chosen twice is read once and written once.
        self.assertIn("2 Artikel erfolgreich in CSV 'export-alltron-artikel.csv' geschrieben..", screen)
        self.term.wait_raw(b"\x1b[32m2 Artikel erfolgreich in CSV 'export-alltron-artikel.csv' "
                           b"geschrieben.\x1b[0m.")
        self.assertIn("Der Benutzer 'DEMO@ORVANDEL.CH' wurde aus Alltron ausgeloggt.", screen)
        self.back()

        path = os.path.join(self.demo, "export-alltron-artikel.csv")
        with open(path, encoding="utf-8", newline="") as f:
            raw = f.read()
        self.assertNotIn("\r", raw)
        rows = list(csv.reader(raw.splitlines()))
        self.assertEqual(rows[0], HEADER)
        self.assertEqual(sorted(r[0].strip() for r in rows[1:]),
                         sorted([THINKPAD_T14[0], THINKPAD_E16[0]]))
        for row in rows[1:]:
            self.assertEqual(len(row), len(HEADER))
            self.assertTrue(row[1].startswith("Lenovo ThinkPad"), row)

        pages = self.sim.requests("shop", "GET", r"^/artikel/")
        self.assertEqual(len(pages), 2)
        logout = self.sim.requests("shop", "POST", r"^/action/account/logout$")
        self.assertEqual([r["status"] for r in logout], [302])
        self.assertEqual(self.sim.requests("erp"), [])
        # The export logs in to no ERP and leaves no one logged in at the shop.
        self.assert_sessions_closed([])
        self.quit()


if __name__ == "__main__":
    main()
