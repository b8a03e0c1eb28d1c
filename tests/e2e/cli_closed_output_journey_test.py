"""A command line run whose standard output or error is a pipe nobody reads any more (as with
`| head` or `| true`): the run is not ended by the first write, it finishes its work, writes
the report, logs out of the ERP and ends with status 4, which says that output was lost."""
import csv
import os
import subprocess

from journey import CART_ARTICLES, PROGRAM, Journey, main
from tui import command, program_env

NUMBERS = CART_ARTICLES + ["9999999"]
LOST = ("Die Standardausgabe ist geschlossen: Die Ergebnisse werden nicht mehr ausgegeben, "
        "die Arbeit wird zu Ende geführt.")


def closed_pipe():
    """The write end of a pipe whose read end is already closed."""
    read_end, write_end = os.pipe()
    os.close(read_end)
    return write_end


class CliClosedOutputJourney(Journey):
    def setUp(self):
        super().setUp()
        with open(os.path.join(self.demo, "liste.txt"), "w", encoding="utf-8") as f:
            f.write("\n".join(NUMBERS) + "\n")

    def run_with(self, stdout, stderr):
        return subprocess.run(
            command(PROGRAM, "import", "--file", "liste.txt", "--report", "bericht.csv"),
            cwd=self.demo, stdout=stdout, stderr=stderr, timeout=120,
            env=program_env(self.home))

    def assert_work_done(self):
        with open(os.path.join(self.demo, "bericht.csv"), encoding="utf-8", newline="") as f:
            rows = list(csv.reader(f))
        self.assertEqual([r[:2] for r in rows], [["ArtikelNr", "Ergebnis"]]
                         + [[n, "erstellt"] for n in CART_ARTICLES]
                         + [["9999999", "nicht gefunden"]])
        self.assertEqual(len(self.sim.requests("erp", "POST", r"/pxapi/v2/LAG/Artikel$")), 4)
        self.assert_sessions_closed([["LAG"]])

    def test_a_closed_standard_output_is_told_once_and_the_run_ends_with_four(self):
        out = closed_pipe()
        try:
            run = self.run_with(out, subprocess.PIPE)
        finally:
            os.close(out)
        self.assertEqual(run.returncode, 4, run.stderr.decode())
        self.assertEqual(run.stderr.decode().splitlines(), [LOST])
        self.assert_work_done()

    def test_closed_standard_output_and_error_end_with_four_and_the_report(self):
        out, err = closed_pipe(), closed_pipe()
        try:
            run = self.run_with(out, err)
        finally:
            os.close(out)
            os.close(err)
        self.assertEqual(run.returncode, 4)
        self.assert_work_done()


if __name__ == "__main__":
    main()
