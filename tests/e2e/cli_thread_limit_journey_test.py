"""The command line when the system gives few threads or none (a low thread limit of the
account): every run ends with a German line and a status of its own, the articles it could
not do failed with the reason and reported; never an abort."""
import csv
import os
import subprocess

from journey import PROGRAM, Journey, main
from tui import command, program_env

NUMBERS = [f"10123{n}" for n in range(45, 55)] + ["1020101", "1020102"]
SHIM = os.environ.get("ORVANDEL_E2E_THREAD_LIMIT", "")


class CliThreadLimitJourney(Journey):
    def setUp(self):
        super().setUp()
        self.assertTrue(os.path.exists(SHIM), "ORVANDEL_E2E_THREAD_LIMIT names no library")
        with open(os.path.join(self.demo, "liste.txt"), "w", encoding="utf-8") as f:
            f.write("\n".join(NUMBERS) + "\n")

    def test_too_few_threads_end_with_a_line_and_a_status_never_an_abort(self):
        statuses = set()
        for limit in range(0, 13):
            report = os.path.join(self.demo, "bericht.csv")
            if os.path.exists(report):
                os.remove(report)
            env = program_env(self.home)
            # A program built with AddressSanitizer lets the library come before its runtime.
            env.update({"LD_PRELOAD": SHIM, "ORVANDEL_THREAD_LIMIT": str(limit),
                        "ASAN_OPTIONS": "verify_asan_link_order=0"})
            run = subprocess.run(
                command(PROGRAM, "import", "--dry-run", "--file", "liste.txt", "--report",
                        "bericht.csv"),
                cwd=self.demo, capture_output=True, timeout=120, env=env)
            err = run.stderr.decode()
            out = run.stdout.decode()
            with self.subTest(limit=limit):
                self.assertIn(run.returncode, (1, 3), err)
                self.assertNotIn("terminate", err)
                statuses.add(run.returncode)
                if run.returncode == 3:
                    # No thread for the shop's login: said why, nothing read.
                    self.assertRegex(err, r"konnte nicht gestartet werden: ")
                    continue
                # Every article has its line and its row; those not done say why.
                self.assertTrue(out.endswith("fehlgeschlagen.\n"), out)
                with open(report, encoding="utf-8", newline="") as f:
                    rows = list(csv.reader(f))
                self.assertEqual([r[0] for r in rows[1:]], NUMBERS)
                for r in rows[1:]:
                    if r[1] == "fehlgeschlagen":
                        self.assertIn("konnte nicht gestartet werden", r[3])
        # The limits reach from no thread at all to enough for some articles.
        self.assertEqual(statuses, {1, 3})


if __name__ == "__main__":
    main()
