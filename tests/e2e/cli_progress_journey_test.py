"""The command line's progress bar: on standard error when that is a terminal, with the
articles done of all, the rate and the time left, on one line that fits the window; nothing
of it when standard error is piped, and never a byte of it on standard output."""
import os
import re
import subprocess

from journey import CART_ARTICLES, PROGRAM, Journey, main
from tui import Terminal, program_env

# Four numbers of the shop and one it does not know.
NUMBERS = CART_ARTICLES + ["9999999"]
SUMMARY = "5 Artikel: 4 neu, 1 nicht gefunden."


class CliProgressJourney(Journey):
    def setUp(self):
        super().setUp()
        with open(os.path.join(self.demo, "liste.txt"), "w", encoding="utf-8") as f:
            f.write("\n".join(NUMBERS) + "\n")

    def results(self, name):
        with open(os.path.join(self.demo, name), "rb") as f:
            return f.read()

    def test_the_bar_on_a_terminal_fits_each_width(self):
        for cols, rows in ((120, 40), (80, 24), (60, 20)):
            out = f"ergebnis-{cols}.txt"
            # Standard error is the terminal, standard output a file.
            term = Terminal(["/bin/sh", "-c",
                             f'exec "{PROGRAM}" import --dry-run --file liste.txt > {out}'],
                            cwd=self.demo, home=self.home, cols=cols, rows=rows, timeout=60)
            self.assertEqual(term.exit_status(), 1, term.text())
            raw = term.raw
            # Drawn first with the total and no rate yet, last with every article done.
            self.assertIn(b"\r[----------------] 0/5 Artikel 0.0/s noch ? s", raw)
            self.assertRegex(raw, rb"\r\[#{16}\] 5/5 Artikel \d+\.\d/s noch 0 s *\r?\n")
            # Every drawing stays on one row of the window.
            shown = [line.rstrip() for line in term.screen.display if line.strip()]
            self.assertEqual(len(shown), 1, shown)
            self.assertRegex(shown[0], r"^\[#{16}\] 5/5 Artikel \d+\.\d/s noch 0 s$")
            self.assertNotIn(b"\x1b", raw)
            printed = self.results(out)
            self.assertNotIn(b"\r", printed)
            self.assertNotIn(b"\x1b", printed)
            self.assertIn("Artikel '1012345' neu.".encode(), printed)
            self.assertTrue(printed.decode().endswith(SUMMARY + "\n"), printed)

    def test_no_bar_when_standard_error_is_piped(self):
        run = subprocess.run([PROGRAM, "import", "--dry-run", "--file", "liste.txt"],
                             cwd=self.demo, capture_output=True, timeout=60,
                             env=program_env(self.home))
        self.assertEqual(run.returncode, 1, run.stderr)
        self.assertEqual(run.stderr, b"")
        self.assertNotIn(b"\x1b", run.stdout)
        self.assertNotIn(b"\r", run.stdout)
        self.assertEqual(len(re.findall(rb"^INFO\tArtikel '\d+' neu\.$", run.stdout, re.M)), 4)
        self.assertTrue(run.stdout.decode().endswith(SUMMARY + "\n"), run.stdout)


if __name__ == "__main__":
    main()
