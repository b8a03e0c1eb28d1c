"""What only the Windows program can get wrong, under Wine: keys typed into the console
(umlauts, arrows, backspace over an umlaut), the update replacing the running .exe and the
next update removing the old one left hidden, files another program holds open, and HTTPS
through Schannel to the simulator's ERP."""
import json
import os
import shutil
import subprocess
import urllib.parse

from journey import PROGRAM, UPDATE_DIR, Journey, Simulator, copy_program, main
from tui import MAIN_MENU, command, program_env

# Test programs of the Windows build (tests/e2e/CMakeLists.txt names them).
HOLD_FILE = os.environ.get("ORVANDEL_E2E_HOLD_FILE", "")
RELEASE_TOOL = os.environ.get("ORVANDEL_E2E_RELEASE_TOOL", "")
UPDATE_KEY = os.environ.get("ORVANDEL_E2E_UPDATE_KEY", "")
ASSET = "Orvandel.exe"
CSV_NAME = "export-alltron-artikel.csv"


def read(path):
    with open(path, "rb") as f:
        return f.read()


class HeldOpen:
    """Another Windows program holding a file open and sharing it with no one."""

    def __init__(self, path, home):
        self.proc = subprocess.Popen(command(HOLD_FILE, path), stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, env=program_env(home))
        answer = self.proc.stdout.readline()
        if answer.strip() != b"gehalten":
            self.release()
            raise AssertionError(f"hold_file could not open {path}: {answer!r}")

    def release(self):
        self.proc.communicate(b"\n", timeout=60)


class WindowsJourney(Journey):
    def setUp(self):
        for name, value in (("ORVANDEL_E2E_HOLD_FILE", HOLD_FILE),
                            ("ORVANDEL_E2E_RELEASE_TOOL", RELEASE_TOOL),
                            ("ORVANDEL_E2E_UPDATE_KEY", UPDATE_KEY)):
            self.assertTrue(value, f"{name} is not set")
        super().setUp()

    def test_umlauts_and_arrow_keys_typed_into_the_console(self):
        self.start()
        # Arrows: down to the last entry, up to the settings, and back out of them.
        self.term.wait_for("Mit den Tasten j k l h wird navigiert")
        self.term.settle(0.2)
        for _ in range(len(MAIN_MENU) - 1):
            self.term.key("down")
        self.term.key("up")
        self.term.settle(0.2)
        self.term.key("enter")
        self.settings("Zurück")

        # An umlaut typed into the list's search finds the entry that has it.
        self.term.wait_for("Mit den Tasten j k l h wird navigiert")
        self.term.settle(0.2)
        self.term.send("/")
        self.term.send("fü")
        self.term.settle(0.3)
        self.term.key("enter")
        self.expect("Suche", "the article search found by its umlaut")
        self.term.settle(0.2)
        # Backspace takes the whole umlaut, not one of its bytes.
        self.term.send("Gehäü")
        self.term.key("backspace")
        self.term.line("use")
        self.term.wait_for("Fehler: Zum Suchbegriff Gehäuse wurde nichts gefunden.")
        self.back()
        searches = self.sim.requests("shop", "GET", r"^/json/searchSuggestion$")
        self.assertEqual([urllib.parse.parse_qs(s["query"]) for s in searches],
                         [{"searchTerm": ["Gehäuse"]}])
        self.quit()

    def test_file_names_with_umlauts_on_the_command_line(self):
        with open(os.path.join(self.demo, "Bestellung_Müller.txt"), "w", encoding="utf-8") as f:
            f.write("1012345\n9999999\n")
        run = subprocess.run(command(PROGRAM, "import", "--dry-run", "--file",
                                     "Bestellung_Müller.txt", "--report", "Übersicht.csv"),
                             cwd=self.demo, capture_output=True, timeout=120,
                             env=program_env(self.home))
        self.assertEqual(run.returncode, 1, run.stderr)
        self.assertIn("Übersicht.csv", os.listdir(self.demo), (run.stdout, run.stderr))
        report = read(os.path.join(self.demo, "Übersicht.csv")).decode()
        self.assertIn("1012345", report)
        self.assertIn("9999999", report)

    def update(self, newer):
        self.main_menu("Einstellungen")
        self.settings("Tool aktualisieren")
        screen = self.term.wait_for("Zurück mit Enter...")
        self.assertIn(f"OK      Update mit Version: {newer}", screen)
        self.assertIn("OK      Update erfolgreich abgeschlossen", screen)
        self.back()
        self.settings("Zurück")
        self.quit()

    def test_the_running_exe_is_replaced_and_the_next_update_removes_the_old_one(self):
        program = copy_program(self.folder)
        first = read(program)
        old = os.path.join(self.folder, "." + os.path.basename(program) + ".old")
        self.start(program)
        self.update("1.3.0")
        self.assertEqual(read(program), read(os.path.join(UPDATE_DIR, ASSET)))
        # Windows differs by design: the running program's file cannot be deleted, so the old
        # build stays beside the new one, hidden, until the next update.
        self.assertEqual(read(old), first)
        self.assertTrue(hidden(old), "the old build is not hidden")

        # A newer release in a folder of its own, signed as 1.4.0 with the demo update key.
        folder = os.path.join(self.folder, "update-1.4.0")
        os.mkdir(folder)
        shutil.copy2(os.path.join(UPDATE_DIR, ASSET), os.path.join(folder, ASSET))
        subprocess.run([RELEASE_TOOL, "sign", "--key", UPDATE_KEY, "--version", "1.4.0",
                        "--asset", ASSET, os.path.join(folder, ASSET)],
                       check=True, capture_output=True)
        with open(os.path.join(folder, "version.txt"), "w", encoding="utf-8") as f:
            f.write("1.4.0")
        self.assertEqual(self.sim.stop(), 0)
        self.sim = Simulator(self.folder, self.home, "--update-dir", folder)

        second = read(program)
        self.start(program)
        self.update("1.4.0")
        # The earlier old build is gone; the one that ran this update is the hidden one now.
        self.assertEqual(read(old), second)
        self.assertTrue(hidden(old), "the old build is not hidden")
        self.assertEqual([n for n in os.listdir(self.folder) if n.endswith(".old")],
                         [os.path.basename(old)])

    def test_a_csv_held_open_by_another_program_is_named_and_kept(self):
        path = os.path.join(self.demo, CSV_NAME)
        with open(path, "wb") as f:
            f.write(b"alt\n")
        holder = HeldOpen(path, self.home)
        try:
            self.start()
            self.add_article("ThinkPad T14", 0, "1012345")
            self.main_menu("CSV schreiben (old-fashioned...)")
            screen = self.expect(CSV_NAME, "the CSV export")
            self.assertNotIn("erfolgreich in CSV", screen)
            self.back()
            self.quit()
        finally:
            holder.release()
        self.assertEqual(read(path), b"alt\n")

    def test_a_configuration_held_open_by_another_program_is_named_and_kept(self):
        path = os.path.join(self.demo, "config-alltron.json")
        self.start()
        self.term.settle(1.0)
        # As the start left it (it seals the demo's plain passwords).
        before = read(path)
        holder = HeldOpen(path, self.home)
        try:
            self.term.settle(1.0)
            self.main_menu("Einstellungen")
            self.settings("PROFFIX Benutzer / Passwort ändern")
            self.term.wait_for("Bitte geben Sie den Benutzer der PROFFIX REST-API ein")
            self.term.line("anderer")
            self.term.wait_for("Die Einstellungen konnten nicht in config-alltron.json")
            self.term.wait_raw("\x1b[31mDie Einstellungen konnten nicht in config-alltron.json "
                               "gespeichert werden, sie gelten nur für".encode())
        finally:
            holder.release()
        self.assertEqual(read(path), before)

    def test_https_through_schannel_to_the_erp(self):
        path = os.path.join(self.demo, "config-alltron.json")
        with open(path, encoding="utf-8") as f:
            config = json.load(f)
        with open(os.path.join(self.folder, "sim.log"), encoding="utf-8") as f:
            tls_port = int(f.read().split("PROFFIX REST-API (HTTPS)  https://127.0.0.1:")[1]
                           .split("/")[0])
        config["proffix"]["url"] = "https://127.0.0.1"
        config["proffix"]["port"] = tls_port
        with open(path, "w", encoding="utf-8") as f:
            json.dump(config, f, ensure_ascii=False, indent=2)
        self.start()
        self.main_menu("Einstellungen")
        self.settings("Einstellungen prüfen")
        self.term.wait_for("Es wurden keine Fehler gefunden. Alles in Ordnung.")
        self.back()
        self.settings("Zurück")
        self.quit()
        peers = {r["peer"] for r in self.sim.requests() if r["peer"].startswith("erp")}
        self.assertEqual(peers, {"erp-tls"})


def hidden(path):
    """Whether Wine keeps the file's hidden attribute (in the Unix file's extended
    attribute user.DOSATTRIB)."""
    try:
        value = os.getxattr(path, "user.DOSATTRIB")
    except OSError as e:
        raise AssertionError(f"no Windows attributes on {path}: {e}") from e
    return int(value.split(b"\0")[0].decode(), 16) & 0x2 != 0


if __name__ == "__main__":
    main()
