"""A list as Windows programs save it, given by name and on standard input: Notepad's
"Unicode" (UTF-16 with a byte-order mark, Windows line ends) with characters whose bytes a
text-mode read would take for an end of input (0x1A) or a line end, and Excel's "CSV UTF-8"
(with a byte-order mark); a list in another encoding is refused with its line before the shop
or the ERP is asked anything."""
import os
import subprocess

from journey import Journey, PROGRAM, main
from tui import command, program_env

# "# К" (U+041A: 1A 04), "# അ" (U+0D05: 05 0D) before a bare line end, then two numbers.
NOTEPAD = (b"\xff\xfe" b"#\x00 \x00\x1a\x04\r\x00\n\x00" b"#\x00 \x00\x05\x0d\n\x00"
           b"1\x000\x001\x002\x003\x004\x005\x00\r\x00\n\x00"
           b"1\x000\x001\x002\x003\x004\x006\x00;\x002\x00\r\x00\n\x00")
EXCEL = b"\xef\xbb\xbf1012345\r\n1012346;2\r\n"
ANSI = b"1012345\r\n# \xc4nderung\r\n"
READ = ["INFO\tArtikel '1012345' neu.", "INFO\tArtikel '1012346' neu.", "2 Artikel: 2 neu."]


class CliListFileJourney(Journey):
    def run_with(self, content, by_name):
        path = os.path.join(self.demo, "liste.txt")
        with open(path, "wb") as f:
            f.write(content)
        args = ["import", "--dry-run", "--file", "liste.txt" if by_name else "-"]
        with open(path, "rb") as given:
            return subprocess.run(command(PROGRAM, *args), cwd=self.demo,
                                  stdin=subprocess.DEVNULL if by_name else given,
                                  capture_output=True, timeout=120, env=program_env(self.home))

    def test_notepad_and_excel_lists_are_read_by_name_and_on_standard_input(self):
        for what, content in (("Notepad", NOTEPAD), ("Excel", EXCEL)):
            for by_name in (True, False):
                run = self.run_with(content, by_name)
                self.assertEqual((run.returncode, run.stdout.decode().splitlines()), (0, READ),
                                 f"{what}, by name: {by_name}: {run.stderr.decode()}")

    def test_another_encoding_is_refused_before_any_request(self):
        for by_name, name in ((True, "liste.txt"), (False, "-")):
            run = self.run_with(ANSI, by_name)
            self.assertEqual(
                (run.returncode, run.stderr.decode().splitlines(), run.stdout),
                (2, [f"--file {name} Zeile 2: kein gültiges UTF-8. Die Liste bitte als UTF-8 "
                     "oder als Unicode speichern."], b""))
        self.assertEqual(self.sim.requests(), [])


if __name__ == "__main__":
    main()
