"""What every journey against the simulator needs: a simulator of its own (fresh sample data,
its record file), a demo folder with the demo configuration, the program in a pseudo-terminal
and the menu moves a user makes.

Paths come from the command line (see CMakeLists.txt): the simulator, the demo program and
the demo update folder. The demo program is built for the shop on port 18081 and the update
server on 18082, so the simulator takes those two ports, in a network namespace of the
journey's own where the machine allows one (private_ports.py); the ERP gets any free port,
which is written into the journey's configuration.
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from private_ports import isolate  # noqa: E402
from tui import (BACK, MAIN_MENU, SETTINGS_MENU, Terminal, main, private_home,  # noqa: E402,F401
                 program_env)

SHOP_PORT, UPDATE_PORT = 18081, 18082
isolate([SHOP_PORT, UPDATE_PORT])

if len(sys.argv) >= 4 and not sys.argv[1].startswith("-"):
    SIMULATOR, PROGRAM, UPDATE_DIR = sys.argv[1:4]
    del sys.argv[1:4]
else:
    SIMULATOR = os.environ.get("ORVANDEL_E2E_SIMULATOR", "")
    PROGRAM = os.environ.get("ORVANDEL_E2E_PROGRAM", "")
    UPDATE_DIR = os.environ.get("ORVANDEL_E2E_UPDATE_DIR", "")
# The program runs in the journey's own folder.
SIMULATOR, PROGRAM, UPDATE_DIR = (os.path.abspath(p) for p in (SIMULATOR, PROGRAM, UPDATE_DIR))

SHOP = f"http://shop.alltron.localhost:{SHOP_PORT}"

# The simulator's sample data, as the journeys meet it.
THINKPAD_T14 = ("1012345", "Lenovo ThinkPad T14 Gen 4, Intel Core i7-1355U, 16 GB, 512 GB SSD")
THINKPAD_E16 = ("1012346", "Lenovo ThinkPad E16 Gen 1, AMD Ryzen 5 7530U, 16 GB, 512 GB SSD")
CART_ARTICLES = ["1012345", "1020101", "1030201", "1040301"]


class Simulator:
    """orvandel-sim in the background with its log and record in the journey's folder, in the
    journey's home."""

    def __init__(self, folder, home, *extra):
        self.record = os.path.join(folder, "record.jsonl")
        self.log_path = os.path.join(folder, "sim.log")
        self.log = open(self.log_path, "w", encoding="utf-8")
        self.proc = subprocess.Popen(
            [SIMULATOR, "--erp-port", "0", "--erp-tls-port", "0", "--shop-port", str(SHOP_PORT),
             "--update-port", str(UPDATE_PORT), "--update-dir", UPDATE_DIR, "--record", self.record,
             *extra],
            stdout=self.log, stderr=subprocess.STDOUT, env=program_env(home))
        deadline = time.time() + 20
        while "Bereit." not in self.output():
            if self.proc.poll() is not None or time.time() > deadline:
                raise AssertionError("simulator did not start:\n" + self.output())
            time.sleep(0.05)
        match = re.search(r"PROFFIX REST-API \(HTTP\)\s+http://127\.0\.0\.1:(\d+)/", self.output())
        self.erp_port = int(match.group(1)) if match else 0

    def output(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def requests(self, peer=None, method=None, path=None):
        """What the simulator recorded, optionally only one peer, method or path (regex)."""
        out = []
        if os.path.exists(self.record):
            with open(self.record, encoding="utf-8") as f:
                for line in f:
                    r = json.loads(line)
                    if peer and r["peer"] != peer:
                        continue
                    if method and r["method"] != method:
                        continue
                    if path and not re.search(path, r["path"]):
                        continue
                    out.append(r)
        return out

    def erp_logins(self):
        """The module lists of the ERP sessions opened, in order (the simulator records the
        session each request ran in)."""
        return [r["session"]["modules"] for r in self.requests(method="POST", path=r"PRO/Login$")
                if r["peer"].startswith("erp") and r["status"] == 201]

    def erp_live_sessions(self):
        """How many ERP sessions were still open after the last ERP request."""
        erp = [r for r in self.requests() if r["peer"].startswith("erp")]
        return erp[-1]["session"]["live"] if erp else 0

    def shop_logged_in(self):
        """Who was logged in at the shop after the last shop request."""
        shop = self.requests("shop")
        return shop[-1]["session"]["logged_in"] if shop else []

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
                raise AssertionError("simulator did not stop on SIGTERM")
        self.log.close()
        return self.proc.returncode


def header(request, name):
    """The first value of a recorded request's header (name in any case), or None."""
    for key, value in request["headers"]:
        if key.lower() == name.lower():
            return value
    return None


class Journey(unittest.TestCase):
    """A fresh simulator, a demo folder with the demo configuration, the program in a pty; all
    of them in a home folder of the journey's own, where the demo passwords' key is made."""

    sim_args = ()

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="orvandel-journey-")
        self.folder = self.tmp.name
        self.demo = os.path.join(self.folder, "demo")
        # Beside the journey's folder, whose files some journeys list.
        self.home_folder = tempfile.TemporaryDirectory(prefix="orvandel-home-")
        self.addCleanup(self.home_folder.cleanup)
        self.home = private_home(self.home_folder.name)
        self.sim = Simulator(self.folder, self.home, *self.sim_args)
        self.addCleanup(self.tmp.cleanup)
        self.addCleanup(self._stop_simulator)
        subprocess.run([SIMULATOR, "--write-demo-config", self.demo, "--erp-port",
                        str(self.sim.erp_port)], check=True, capture_output=True,
                       env=program_env(self.home))
        # The demo passwords are sealed with a key in the journey's home, not the account's.
        self.assertTrue(os.path.exists(os.path.join(self.home, ".config/orvandel/secret.key")))
        self.term = None
        self.mark = 0

    def _stop_simulator(self):
        if self.term and self.term.child.isalive():
            self.term.child.terminate(force=True)
        self.assertEqual(self.sim.stop(), 0, "simulator ended badly:\n" + self.sim.output())

    def start(self, program=PROGRAM):
        self.term = Terminal([program], cwd=self.demo, home=self.home, timeout=30)
        self.term.wait_for("Hilfe:")
        return self.term

    def config(self):
        with open(os.path.join(self.demo, "config-alltron.json"), encoding="utf-8") as f:
            return json.load(f)

    # --- moves a user makes ------------------------------------------------------------

    def pick(self, index, shown):
        """Highlights the index-th row of the list on screen (which shows the text) and
        chooses it."""
        self.term.wait_for(shown)
        self.term.settle(0.2)
        for _ in range(index):
            self.term.key("down")
        self.term.settle(0.2)
        self.mark = len(self.term.raw)
        self.term.key("enter")

    def main_menu(self, name):
        self.term.wait_for("Mit den Tasten j k l h wird navigiert")
        self.pick(MAIN_MENU.index(name), "Hilfe:")

    def settings(self, name):
        self.term.wait_for("? Einstellungen:")
        self.pick(SETTINGS_MENU.index(name), "Hilfe:")

    def back(self):
        """Answers the wait for Enter."""
        self.term.wait_for(BACK)
        self.term.settle(0.2)
        self.term.key("enter")

    def expect(self, wanted, feature):
        """Waits for the text the chosen action shows. Fails at once, with the screen, when
        the action went back to the wait for Enter or to a menu without showing it."""
        came_back = [BACK.encode(), b"\x1b[0m Menu: ", b"\x1b[0m Einstellungen: "]
        deadline = time.time() + 20
        while True:
            if wanted in self.term.text():
                return self.term.text()
            if any(m in self.term.raw[self.mark:] for m in came_back):
                self.term.settle(0.5)
                if wanted in self.term.text():
                    return self.term.text()
                self.term.fail(f"{feature} did not show {wanted!r}")
            if time.time() > deadline:
                self.term.fail(f"{feature}: timed out waiting for {wanted!r}")
            if self.term._pump(0.1) is None:
                self.term.fail(f"{feature}: program ended while waiting for {wanted!r}")

    def assert_sessions_closed(self, erp_modules):
        """The workflow logged in to the ERP with these module lists, in order, and left no
        ERP session open and no one logged in at the shop."""
        self.assertEqual(self.sim.erp_logins(), erp_modules)
        self.assertEqual(self.sim.erp_live_sessions(), 0, "an ERP session was left open")
        self.assertEqual(self.sim.shop_logged_in(), [], "a shop session was left logged in")

    def quit(self):
        """Leaves the program through the main menu; it ends with status 0."""
        self.main_menu("Beenden")
        self.assertEqual(self.term.exit_status(), 0)

    def add_article(self, term, row, expect_id):
        """Searches the shop for the term and adds the row-th suggestion to the selection."""
        self.main_menu("Neuen Artikel hinzufügen")
        self.expect("Suche", "the article search")
        self.term.settle(0.2)
        self.term.line(term)
        self.pick(row, "Produkte")
        self.term.wait_for(f"OK Artikelnr: {expect_id}")
        self.back()


def copy_program(folder):
    """A copy of the demo program that an update may replace."""
    target = os.path.join(folder, os.path.basename(PROGRAM))
    shutil.copy2(PROGRAM, target)
    return target
