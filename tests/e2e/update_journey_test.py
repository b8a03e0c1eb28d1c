"""Self-update from the simulator's update server: the signed newer demo build replaces the
program, the next start runs it; a tampered download changes nothing."""
import os

from journey import UPDATE_DIR, Journey, copy_program, main


def asset_name():
    names = [n for n in os.listdir(UPDATE_DIR) if n not in ("version.txt",) and not n.endswith(".sig")]
    assert len(names) == 1, names
    return names[0]


def read(path):
    with open(path, "rb") as f:
        return f.read()


class UpdateMoves(Journey):
    def update(self):
        """Settings, "Tool aktualisieren"; the screen once the program waits for Enter."""
        self.main_menu("Einstellungen")
        self.settings("Tool aktualisieren")
        return self.term.wait_for("Zurück mit Enter...")


class UpdateJourney(UpdateMoves):
    def test_update_installs_the_newer_build(self):
        with open(os.path.join(UPDATE_DIR, "version.txt"), encoding="utf-8") as f:
            newer = f.read()
        program = copy_program(self.folder)
        self.start(program)
        screen = self.update()
        self.assertIn("INFO    Installierte Version: 1.2.0", screen)
        self.assertIn("Prüfe Update...", screen)
        self.assertIn(f"OK      Update mit Version: {newer}", screen)
        self.assertIn("OK      Update erfolgreich abgeschlossen", screen)
        self.back()
        self.settings("Zurück")
        self.quit()

        asset = asset_name()
        self.assertEqual(read(program), read(os.path.join(UPDATE_DIR, asset)))
        self.assertTrue(os.access(program, os.X_OK))
        self.assertEqual([(r["method"], r["path"]) for r in self.sim.requests("update")],
                         [("GET", "/orvandel/version.txt"), ("GET", f"/orvandel/{asset}"),
                          ("GET", f"/orvandel/{asset}.sig")])

        # The next start runs the new build, which finds nothing newer.
        self.start(program)
        screen = self.update()
        self.assertIn(f"Installierte Version: {newer}", screen)
        self.assertIn(f"Es ist bereits die aktuellste Version {newer} installiert", screen)
        self.back()
        self.settings("Zurück")
        self.quit()


class TamperedUpdateJourney(UpdateMoves):
    sim_args = ("--update-fault", "tampered")

    def test_a_tampered_download_leaves_the_program_as_it_was(self):
        program = copy_program(self.folder)
        before = read(program)
        self.start(program)
        screen = self.update()
        self.assertIn("Update mit Version:", screen)
        self.assertIn("Update abgelehnt:", screen)
        self.assertNotIn("Update erfolgreich abgeschlossen", screen)
        self.back()
        self.settings("Zurück")
        self.quit()
        self.assertEqual(read(program), before)
        self.assertEqual(sorted(os.listdir(self.folder)),
                         sorted(["demo", "record.jsonl", "sim.log", os.path.basename(program)]))


if __name__ == "__main__":
    main()
