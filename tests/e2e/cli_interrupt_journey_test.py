"""Ctrl+C while the command line imports a long list: the article at work is finished, no
further request starts, and the user is told so; every article still gets its line and its row in the report (those not
done as failed, with the reason), the run ends with status 130 and no session left open. A
second Ctrl+C ends the program at once and leaves the earlier report as it was."""
import csv
import json
import os
import re
import signal

from journey import PROGRAM, Journey, main
from tui import Terminal

NUMBERS = ([f"10123{n}" for n in range(45, 55)] + [f"10201{n:02}" for n in range(1, 11)]
           + [f"10302{n:02}" for n in range(1, 9)] + ["1040301", "1040302"])
NOTICE = ("Abbruch mit Ctrl+C: Die Artikel in Arbeit werden fertig, die übrigen nicht "
          "bearbeitet; dann folgen die Ergebnisse. Ein zweites Ctrl+C beendet sofort.")
NOT_DONE = "abgebrochen mit Ctrl+C, nicht bearbeitet"
LOCK_FILE = "config-alltron.json.lock"  # the run lock of the configuration
WINDOWS = PROGRAM.endswith(".exe")


class CliInterruptJourney(Journey):
    # Every request waits, so that the import of 30 articles takes some seconds.
    sim_args = ("--latency-ms", "60")

    def setUp(self):
        super().setUp()
        self.assertEqual(len(NUMBERS), 30)
        with open(os.path.join(self.demo, "liste.txt"), "w", encoding="utf-8") as f:
            f.write("\n".join(NUMBERS) + "\n")
        self.files_before = sorted(os.listdir(self.demo))

    def import_until_some_are_done(self):
        """Starts the import in a terminal and waits until the bar shows articles done."""
        self.term = Terminal([PROGRAM, "import", "--file", "liste.txt", "--report", "bericht.csv"],
                             cwd=self.demo, home=self.home, timeout=60)
        self.term.wait_for(re.compile(r"\] [1-9]\d*/30 Artikel"))
        self.term.key("ctrl-c")
        self.term.wait_shown(NOTICE)

    def report(self):
        with open(os.path.join(self.demo, "bericht.csv"), encoding="utf-8", newline="") as f:
            return list(csv.reader(f))

    def created_numbers(self):
        return [json.loads(r["body"])["ArtikelNr"].strip()
                for r in self.sim.requests("erp", "POST", r"/pxapi/v2/LAG/Artikel$")]

    def test_the_articles_at_work_are_finished_and_the_rest_is_reported_not_done(self):
        self.import_until_some_are_done()
        self.assertEqual(self.term.exit_status(), 130, self.term.text())
        rows = self.report()
        self.assertEqual(rows[0], ["ArtikelNr", "Ergebnis", "Felder", "Meldung"])
        self.assertEqual([r[0] for r in rows[1:]], NUMBERS)
        done = [r for r in rows[1:] if r[1] == "erstellt"]
        # What was done comes first (the bar showed one at least); everything after it is
        # named as not done.
        self.assertGreaterEqual(len(done), 1)
        self.assertLess(len(done), 30)
        self.assertEqual(rows[1:len(done) + 1], done)
        self.assertEqual(rows[len(done) + 1:],
                         [[n, "fehlgeschlagen", "", NOT_DONE] for n in NUMBERS[len(done):]])
        # Each article the report calls created was created once, and no other.
        self.assertEqual(self.created_numbers(), NUMBERS[:len(done)])
        # The bar stops at what was done.
        self.term.assert_shows(f"] {len(done)}/30 Artikel")
        self.term.assert_shows(f"Artikel '{NUMBERS[-1]}' fehlgeschlagen: {NOT_DONE}")
        self.term.assert_shows(f"30 Artikel: {len(done)} erstellt, {30 - len(done)} "
                               "fehlgeschlagen.")
        self.assert_sessions_closed([["LAG"]])
        # Beside the report only the configuration's lock file (empty; no lock is left on it).
        self.assertEqual(sorted(os.listdir(self.demo)),
                         sorted(self.files_before + ["bericht.csv", LOCK_FILE]))

    def test_a_second_ctrl_c_ends_at_once_and_keeps_the_old_report(self):
        with open(os.path.join(self.demo, "bericht.csv"), "w", encoding="utf-8") as f:
            f.write("alt\n")
        self.files_before = sorted(os.listdir(self.demo))
        self.import_until_some_are_done()
        self.term.key("ctrl-c")
        status = self.term.exit_status()
        if WINDOWS:
            # Windows differs by design: the program ends with STATUS_CONTROL_C_EXIT, as by
            # the system's own handler; Wine passes on its low byte.
            self.assertEqual(status, 0xC000013A & 0xFF, self.term.text())
        else:
            self.assertEqual((status, self.term.child.signalstatus), (None, signal.SIGINT),
                             self.term.text())
        self.assertNotIn("30 Artikel:", self.term.printed())
        with open(os.path.join(self.demo, "bericht.csv"), encoding="utf-8") as f:
            self.assertEqual(f.read(), "alt\n")
        self.assertEqual(sorted(os.listdir(self.demo)), sorted(self.files_before + [LOCK_FILE]))


    def test_ctrl_c_ends_a_list_typed_at_the_terminal_and_nothing_is_sent(self):
        # Linux only: Wine's console handles a Ctrl+C during a console read differently from
        # run to run (the program ends at once, or the read goes on), and a real Windows
        # console is not at hand here.
        if PROGRAM.endswith(".exe"):
            return
        self.term = Terminal([PROGRAM, "import", "--file", "-", "--report", "bericht.csv"],
                             cwd=self.demo, home=self.home, timeout=60)
        typed = NUMBERS[:2]
        for number in typed:
            self.term.line(number)
        self.term.settle()
        self.term.key("ctrl-c")
        self.term.wait_shown(NOTICE)
        self.assertEqual(self.term.exit_status(), 130, self.term.text())
        self.assertEqual(self.report()[1:], [[n, "fehlgeschlagen", "", NOT_DONE] for n in typed])
        self.term.assert_shows("2 Artikel: 2 fehlgeschlagen.")
        self.assertEqual(self.sim.erp_logins(), [])
        self.assertEqual(self.sim.requests("shop"), [])

if __name__ == "__main__":
    main()
