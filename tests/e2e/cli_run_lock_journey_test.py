"""Two runs of the program with the same configuration: while the first one works, a second
one ends at once with status 5 and its line, sending nothing, whatever name it gives the
configuration (a hard link, a symbolic link to the file or to its folder, ".." in the path),
whichever name the first one gave, and also when the lock file was deleted meanwhile. Once
the first has ended, the next run starts."""
import csv
import os
import subprocess
import time

from journey import PROGRAM, Journey, main
from tui import command, program_env

CONFIG = "config-alltron.json"
WINDOWS = PROGRAM.endswith(".exe")


def busy(named):
    return (f"Ein anderer Lauf mit der Konfiguration '{named}' ist noch nicht fertig; dieser "
            "Lauf beginnt nicht. Bitte später noch einmal starten.")


class CliRunLockJourney(Journey):
    def setUp(self):
        super().setUp()
        # The other names, outside the demo folder: a hard link, a link to the file, a link
        # to the folder, and a path through "..".
        other = os.path.join(self.folder, "andere")
        os.makedirs(os.path.join(other, "unter"))
        os.link(os.path.join(self.demo, CONFIG), os.path.join(other, "kopie.json"))
        os.symlink(os.path.join(self.demo, CONFIG), os.path.join(other, "link.json"))
        os.symlink(self.demo, os.path.join(self.folder, "ordner"))
        # name given, the lock file the first run makes for it
        self.others = [
            ("../andere/kopie.json", os.path.join(other, "kopie.json.lock")),
            ("../andere/link.json", os.path.join(self.demo, CONFIG + ".lock")),
            (f"../ordner/{CONFIG}", os.path.join(self.demo, CONFIG + ".lock")),
            (f"../andere/unter/../../demo/{CONFIG}", os.path.join(self.demo, CONFIG + ".lock")),
        ]

    def run_program(self, *args):
        return subprocess.run(command(PROGRAM, *args), cwd=self.demo, capture_output=True,
                              timeout=120, env=program_env(self.home))

    def start_first(self, named, lock_file):
        """Starts an import that reads its list from standard input and so holds the lock
        until the list is given; returns once it holds it."""
        for made in {lock_file, os.path.normpath(os.path.join(self.demo, named + ".lock"))}:
            if os.path.exists(made):
                os.remove(made)
        first = subprocess.Popen(
            command(PROGRAM, "import", "--config", named, "--file", "-", "--report",
                    "bericht.csv"),
            cwd=self.demo, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, env=program_env(self.home))
        def end():
            if first.poll() is None:
                first.kill()
            first.communicate()
        self.addCleanup(end)
        # Windows (Wine) does not see the links as links: the lock file is beside the name.
        beside_name = os.path.normpath(os.path.join(self.demo, named + ".lock"))
        deadline = time.time() + 60
        while not self.holds(beside_name if WINDOWS else lock_file, first.pid):
            if first.poll() is not None:
                self.fail("the first run ended: " + first.stderr.read().decode())
            self.assertLess(time.time(), deadline, "the first run took no lock")
            time.sleep(0.05)
        return first

    @staticmethod
    def holds(lock_file, pid):
        """Whether the process holds the lock file, as the system's table of locks shows it
        (Windows: once the file is there, which the program makes only to lock it at once;
        the lock is Wine's own, not in the system's table)."""
        if not os.path.exists(lock_file):
            return False
        if WINDOWS:
            time.sleep(0.5)
            return True
        inode = os.stat(lock_file).st_ino
        with open("/proc/locks", encoding="ascii") as f:
            for line in f:
                fields = line.split()  # "1: FLOCK ADVISORY WRITE PID MAJ:MIN:INODE 0 EOF"
                if (len(fields) >= 6 and fields[1] == "FLOCK" and fields[4] == str(pid)
                        and fields[5].split(":")[-1] == str(inode)):
                    return True
        return False

    def assert_refused(self, named):
        run = self.run_program("import", "--config", named, "1012346")
        # Lines as the system ends them (Windows: CRLF).
        self.assertEqual((run.returncode, run.stderr.decode().splitlines(), run.stdout),
                         (5, [busy(named)], b""), named)

    def finish_first(self, first, number):
        out, err = first.communicate(f"{number}\n".encode(), timeout=120)
        self.assertEqual(first.returncode, 0, out.decode() + err.decode())
        with open(os.path.join(self.demo, "bericht.csv"), encoding="utf-8", newline="") as f:
            self.assertEqual([r[:2] for r in csv.reader(f)][1:], [[number, "erstellt"]])

    def created(self):
        return len(self.sim.requests("erp", "POST", r"/pxapi/v2/LAG/Artikel$"))

    def test_other_names_and_a_deleted_lock_file_start_no_second_run(self):
        first = self.start_first(CONFIG, os.path.join(self.demo, CONFIG + ".lock"))
        for named, _ in self.others:
            self.assert_refused(named)
        os.remove(os.path.join(self.demo, CONFIG + ".lock"))
        self.assert_refused(CONFIG)
        self.assertEqual(self.sim.requests("shop"), [])
        self.assertEqual(self.sim.erp_logins(), [])
        self.finish_first(first, "1012345")
        self.assertEqual(self.created(), 1)
        # The lock went with the first run.
        run = self.run_program("import", "--config", "../andere/link.json", "1012346")
        self.assertEqual(run.returncode, 0, run.stderr.decode())
        self.assertEqual(self.created(), 2)

    def test_a_first_run_by_another_name_refuses_the_configurations_own(self):
        numbers = ["1012345", "1020101", "1030201", "1040301"]
        for (named, lock_file), number in zip(self.others, numbers):
            first = self.start_first(named, lock_file)
            self.assert_refused(CONFIG)
            self.finish_first(first, number)
        self.assertEqual(self.created(), 4)


if __name__ == "__main__":
    main()
