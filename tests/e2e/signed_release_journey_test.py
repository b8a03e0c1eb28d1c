"""The Windows program signed as the release signs it: Authenticode first
(tools/release/sign-windows-program), then the release statement of the signed bytes
(tools/release/update_folder.cmake). A throw-away certificate authority, made with openssl,
issues the code-signing certificate (a PKCS#12 file with a password) and the certificate of
a timestamp server of the test's own (RFC 3161, answered by openssl ts). Under Wine the
signed 1.2.0 demo program refuses a signed 1.3.0 with one byte changed, then updates itself
to the signed 1.3.0, which starts."""
import http.server
import os
import shutil
import subprocess
import tempfile
import threading
import unittest

from journey import PROGRAM, Journey, main

RELEASE_TOOL = os.environ.get("ORVANDEL_E2E_RELEASE_TOOL", "")
UPDATE_KEY = os.environ.get("ORVANDEL_E2E_UPDATE_KEY", "")
SIGN = os.environ.get("ORVANDEL_E2E_SIGN_WINDOWS_PROGRAM", "")
UPDATE_FOLDER_STEP = os.environ.get("ORVANDEL_E2E_UPDATE_FOLDER_STEP", "")
CMAKE = os.environ.get("ORVANDEL_E2E_CMAKE", "")
# orvandel.exe (the real program) and orvandel-demo-next.exe (the demo as 1.3.0).
REAL_PROGRAM = os.environ.get("ORVANDEL_E2E_REAL_PROGRAM", "")
NEXT_PROGRAM = os.environ.get("ORVANDEL_E2E_NEXT_PROGRAM", "")
ASSET = "Orvandel.exe"
STRIP = "x86_64-w64-mingw32-strip"
PASSWORD = "Kennwort des Testzertifikats 7f3a"
PUBLISHER = "/CN=Orvandel Testherausgeber"


def needs_settings():
    for name, value in (("ORVANDEL_E2E_RELEASE_TOOL", RELEASE_TOOL),
                        ("ORVANDEL_E2E_UPDATE_KEY", UPDATE_KEY),
                        ("ORVANDEL_E2E_SIGN_WINDOWS_PROGRAM", SIGN),
                        ("ORVANDEL_E2E_UPDATE_FOLDER_STEP", UPDATE_FOLDER_STEP),
                        ("ORVANDEL_E2E_CMAKE", CMAKE),
                        ("ORVANDEL_E2E_REAL_PROGRAM", REAL_PROGRAM),
                        ("ORVANDEL_E2E_NEXT_PROGRAM", NEXT_PROGRAM)):
        if not value:
            raise AssertionError(f"{name} is not set")
    for tool in ("osslsigncode", "openssl", STRIP):
        if not shutil.which(tool):
            raise AssertionError(f"{tool} is missing (scripts/install-windows-deps installs it)")


def run(*argv, **kwargs):
    return subprocess.run(list(argv), capture_output=True, text=True, timeout=120, **kwargs)


def checked(*argv, **kwargs):
    done = run(*argv, **kwargs)
    if done.returncode != 0:
        raise AssertionError(f"{argv[0]} failed ({done.returncode}):\n{done.stdout}{done.stderr}")
    return done


def read(path):
    with open(path, "rb") as f:
        return f.read()


def tampered_copy(source, target):
    """A copy of the file with one byte in the middle of its code changed."""
    data = bytearray(read(source))
    data[len(data) // 2] ^= 0x01
    with open(target, "wb") as f:
        f.write(data)


class Authority:
    """A certificate authority for one test run: a code-signing certificate with its chain and
    key in a PKCS#12 file whose password is in a file of its own, and a timestamp certificate."""

    def __init__(self, folder):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        self.ca = self.path("ca.pem")
        self.pkcs12 = self.path("codesign.p12")
        self.password_file = self.path("codesign.password")
        self._self_signed("ca", "/CN=Orvandel Test-CA")
        self._issued("codesign", 2, PUBLISHER, "extendedKeyUsage=codeSigning")
        self._issued("tsa", 3, "/CN=Orvandel Test-Zeitstempel",
                     "extendedKeyUsage=critical,timeStamping")
        with open(self.password_file, "w", encoding="utf-8") as f:
            f.write(PASSWORD + "\n")
        checked("openssl", "pkcs12", "-export", "-in", self.path("codesign.pem"),
                "-inkey", self.path("codesign.key"), "-certfile", self.ca, "-out", self.pkcs12,
                "-passout", "file:" + self.password_file)
        with open(self.path("tsa.cnf"), "w", encoding="utf-8") as f:
            f.write(f"""[tsa]
default_tsa = tsa_config
[tsa_config]
serial = {self.path("tsa.serial")}
signer_cert = {self.path("tsa.pem")}
certs = {self.ca}
signer_key = {self.path("tsa.key")}
signer_digest = sha256
default_policy = 1.3.6.1.4.1.99999.1
digests = sha256, sha384, sha512
accuracy = secs:1
ess_cert_id_alg = sha256
""")
        with open(self.path("tsa.serial"), "w", encoding="utf-8") as f:
            f.write("01\n")

    def path(self, name):
        return os.path.join(self.folder, name)

    def _key(self, name):
        checked("openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256",
                "-out", self.path(name + ".key"))

    def _self_signed(self, name, subject):
        self._key(name)
        checked("openssl", "req", "-x509", "-key", self.path(name + ".key"),
                "-out", self.path(name + ".pem"), "-days", "2", "-subj", subject,
                "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign")

    def _issued(self, name, serial, subject, usage):
        self._key(name)
        checked("openssl", "req", "-new", "-key", self.path(name + ".key"),
                "-out", self.path(name + ".csr"), "-subj", subject)
        with open(self.path(name + ".ext"), "w", encoding="utf-8") as f:
            f.write("basicConstraints=critical,CA:FALSE\n"
                    "keyUsage=critical,digitalSignature\n" + usage + "\n")
        checked("openssl", "x509", "-req", "-in", self.path(name + ".csr"), "-CA", self.ca,
                "-CAkey", self.path("ca.key"), "-set_serial", str(serial),
                "-days", "2", "-extfile", self.path(name + ".ext"),
                "-out", self.path(name + ".pem"))

    def verify_authenticode(self, program, ca=None):
        """osslsigncode's check of the Authenticode signature and its timestamp against the
        authority (or another one)."""
        ca = ca or self.ca
        return run("osslsigncode", "verify", "-CAfile", ca, "-TSA-CAfile", ca, "-in", program)


class TimestampServer:
    """An RFC 3161 timestamp server on loopback: each request answered by openssl ts with the
    authority's timestamp certificate."""

    def __init__(self, authority):
        self.requests = 0
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
                with tempfile.TemporaryDirectory() as work:
                    query, reply = os.path.join(work, "q.tsq"), os.path.join(work, "r.tsr")
                    with open(query, "wb") as f:
                        f.write(body)
                    done = run("openssl", "ts", "-reply", "-config", authority.path("tsa.cnf"),
                               "-queryfile", query, "-out", reply)
                    answer = read(reply) if done.returncode == 0 else b""
                server.requests += 1
                if self.headers.get("Content-Type") != "application/timestamp-query" or not answer:
                    self.send_response(400)
                    self.end_headers()
                    return
                self.send_response(200)
                self.send_header("Content-Type", "application/timestamp-reply")
                self.send_header("Content-Length", str(len(answer)))
                self.end_headers()
                self.wfile.write(answer)

            def log_message(self, *args):
                pass

        self.httpd = http.server.HTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}/"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def signing_env(**settings):
    """The environment of the signing step: the caller's without any code-signing setting,
    plus the ones given."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("ORVANDEL_CODESIGN_")}
    env.update(settings)
    return env


def stripped(program, folder):
    """The program without its symbols, as the release ships it."""
    out = os.path.join(folder, "stripped-" + os.path.basename(program))
    checked(STRIP, "-o", out, program)
    return out


def release_step(program, version, update_dir, env):
    """What scripts/release does with the Windows program: strip, Authenticode, then the
    release statement of the signed bytes in the update folder. Returns the signing step's
    output."""
    zip_dir = update_dir + "-zip"
    os.makedirs(zip_dir)
    signed = os.path.join(zip_dir, ASSET)
    program = stripped(program, zip_dir)
    done = checked(SIGN, program, signed, env=env)
    # Readable by the update server and by everyone who unpacks the zip.
    if os.stat(signed).st_mode & 0o777 != os.stat(program).st_mode & 0o777:
        raise AssertionError(f"{signed} has mode {os.stat(signed).st_mode:o}, "
                             f"{program} has {os.stat(program).st_mode:o}")
    checked(CMAKE, f"-DRELEASE_TOOL={RELEASE_TOOL}", f"-DKEY={UPDATE_KEY}",
            f"-DPROGRAM={signed}", f"-DASSET={ASSET}", f"-DVERSION={version}",
            f"-DDIR={update_dir}", "-P", UPDATE_FOLDER_STEP)
    shutil.rmtree(zip_dir)
    return done.stdout


def verify_statement(program, version):
    """The release tool's check of the release statement, the check the program makes of a
    download."""
    public_key = checked(RELEASE_TOOL, "public-key", UPDATE_KEY).stdout.strip()
    return run(RELEASE_TOOL, "verify", "--public-key", public_key, "--version", version,
               "--asset", ASSET, program)


class SignedRelease(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        needs_settings()
        cls.tmp = tempfile.TemporaryDirectory(prefix="orvandel-codesign-")
        cls.authority = Authority(os.path.join(cls.tmp.name))
        cls.timestamps = TimestampServer(cls.authority)

    @classmethod
    def tearDownClass(cls):
        cls.timestamps.stop()
        cls.tmp.cleanup()

    def setUp(self):
        self.folder = tempfile.mkdtemp(dir=self.tmp.name)

    def recording_osslsigncode(self):
        """A PATH whose osslsigncode writes its arguments to a file, then runs Debian's; and
        that file."""
        bin_dir = os.path.join(self.folder, "bin")
        os.mkdir(bin_dir)
        argv_file = os.path.join(self.folder, "osslsigncode-argv")
        wrapper = os.path.join(bin_dir, "osslsigncode")
        with open(wrapper, "w", encoding="utf-8") as f:
            f.write(f"#!/bin/sh\nprintf '%s\\n' \"$*\" >>'{argv_file}'\n"
                    f"exec {shutil.which('osslsigncode')} \"$@\"\n")
        os.chmod(wrapper, 0o755)
        return bin_dir + os.pathsep + os.environ["PATH"], argv_file

    def test_orvandel_exe_is_signed_and_timestamped_before_its_release_statement(self):
        path, argv_file = self.recording_osslsigncode()
        update_dir = os.path.join(self.folder, "update")
        env = signing_env(PATH=path, ORVANDEL_CODESIGN_PKCS12=self.authority.pkcs12,
                          ORVANDEL_CODESIGN_PASSWORD_FILE=self.authority.password_file,
                          ORVANDEL_CODESIGN_TIMESTAMP_URL=self.timestamps.url,
                          ORVANDEL_CODESIGN_CA_FILE=self.authority.ca)
        said = release_step(REAL_PROGRAM, "1.3.0", update_dir, env)
        self.assertEqual(said, f"== {ASSET} signed for Windows (Authenticode, SHA-256, "
                               f"timestamped): {PUBLISHER}\n")
        self.assertEqual(sorted(os.listdir(update_dir)), [ASSET, ASSET + ".sig", "version.txt"])
        signed = os.path.join(update_dir, ASSET)

        check = self.authority.verify_authenticode(signed)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        for line in ("Message digest algorithm  : SHA256", f"Subject: {PUBLISHER}",
                     "Timestamp Server Signature verification: ok",
                     "Signature verification: ok"):
            self.assertIn(line, check.stdout)
        self.assertEqual(self.timestamps.requests, 1)
        # Another authority does not vouch for it.
        other = Authority(os.path.join(self.folder, "other"))
        self.assertNotEqual(self.authority.verify_authenticode(signed, other.ca).returncode, 0)

        # The statement covers the signed bytes, not the program before signing.
        self.assertEqual(verify_statement(signed, "1.3.0").returncode, 0)
        unsigned = stripped(REAL_PROGRAM, self.folder)
        shutil.copy(signed + ".sig", os.path.join(self.folder, ASSET + ".sig"))
        self.assertNotEqual(verify_statement(unsigned, "1.3.0").returncode, 0)

        # One byte changed after signing: neither signature holds.
        tampered_dir = os.path.join(self.folder, "tampered")
        os.mkdir(tampered_dir)
        tampered = os.path.join(tampered_dir, ASSET)
        tampered_copy(signed, tampered)
        shutil.copy(signed + ".sig", tampered + ".sig")
        check = self.authority.verify_authenticode(tampered)
        self.assertNotEqual(check.returncode, 0, check.stdout)
        self.assertIn("MISMATCH", check.stdout)
        self.assertNotEqual(verify_statement(tampered, "1.3.0").returncode, 0)

        # The password reached osslsigncode through a file, never as an argument.
        arguments = read(argv_file).decode()
        self.assertIn("-readpass", arguments)
        self.assertNotIn(PASSWORD, arguments)
        self.assertNotIn("-pass ", arguments)

    def test_the_password_from_the_environment_stays_off_the_command_line(self):
        path, argv_file = self.recording_osslsigncode()
        signed = os.path.join(self.folder, ASSET)
        private_tmp = os.path.join(self.folder, "tmp")
        os.mkdir(private_tmp)
        done = checked(SIGN, NEXT_PROGRAM, signed,
                       env=signing_env(PATH=path, TMPDIR=private_tmp,
                                       ORVANDEL_CODESIGN_PKCS12=self.authority.pkcs12,
                                       ORVANDEL_CODESIGN_PASSWORD=PASSWORD,
                                       ORVANDEL_CODESIGN_CA_FILE=self.authority.ca))
        self.assertEqual(done.stdout, f"== {ASSET} signed for Windows (Authenticode, SHA-256): "
                                      f"{PUBLISHER}\n")
        self.assertEqual(self.authority.verify_authenticode(signed).returncode, 0)
        self.assertNotIn("Timestamp Server Signature verification: ok",
                         self.authority.verify_authenticode(signed).stdout)
        arguments = read(argv_file).decode()
        self.assertIn("-readpass", arguments)
        self.assertNotIn(PASSWORD, arguments)
        # The password's private file is gone.
        self.assertEqual(os.listdir(private_tmp), [])

    def test_without_a_certificate_the_program_is_copied_and_said_to_be_unsigned(self):
        copy = os.path.join(self.folder, ASSET)
        done = checked(SIGN, NEXT_PROGRAM, copy, env=signing_env())
        self.assertEqual(done.stdout, f"== {ASSET} is NOT signed for Windows (no "
                                      "ORVANDEL_CODESIGN_PKCS12): SmartScreen warns its users\n")
        self.assertEqual(read(copy), read(NEXT_PROGRAM))

    def test_a_wrong_certificate_setting_writes_nothing(self):
        cases = [
            ("wrong password", {"ORVANDEL_CODESIGN_PASSWORD": "falsch"}, "signing"),
            ("no password", {}, "the password of"),
            ("unreadable password file",
             {"ORVANDEL_CODESIGN_PASSWORD_FILE": os.path.join(self.folder, "fehlt")},
             "ORVANDEL_CODESIGN_PASSWORD_FILE: cannot read"),
            ("timestamp address without scheme",
             {"ORVANDEL_CODESIGN_PASSWORD": PASSWORD,
              "ORVANDEL_CODESIGN_TIMESTAMP_URL": "timestamp.example"},
             "ORVANDEL_CODESIGN_TIMESTAMP_URL must be"),
            ("signature by an authority not trusted",
             {"ORVANDEL_CODESIGN_PASSWORD": PASSWORD,
              "ORVANDEL_CODESIGN_CA_FILE": "/etc/ssl/certs/ca-certificates.crt"},
             "does not verify"),
        ]
        for name, settings, said in cases:
            with self.subTest(name):
                out = os.path.join(self.folder, ASSET)
                done = run(SIGN, NEXT_PROGRAM, out,
                           env=signing_env(ORVANDEL_CODESIGN_PKCS12=self.authority.pkcs12,
                                           **settings))
                self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                self.assertIn(said, done.stderr)
                self.assertFalse(os.path.exists(out))


class SignedUpdateJourney(Journey):
    """The signed demo 1.2.0 under Wine, against the simulator serving a signed 1.3.0."""

    @classmethod
    def setUpClass(cls):
        needs_settings()
        cls.tmp_class = tempfile.TemporaryDirectory(prefix="orvandel-codesign-")
        folder = cls.tmp_class.name
        cls.authority = Authority(folder)
        env = signing_env(ORVANDEL_CODESIGN_PKCS12=cls.authority.pkcs12,
                          ORVANDEL_CODESIGN_PASSWORD_FILE=cls.authority.password_file,
                          ORVANDEL_CODESIGN_CA_FILE=cls.authority.ca)
        cls.signed_demo = os.path.join(folder, "signed-demo.exe")
        checked(SIGN, stripped(PROGRAM, folder), cls.signed_demo, env=env)
        cls.release_dir = os.path.join(folder, "release")
        release_step(NEXT_PROGRAM, "1.3.0", cls.release_dir, env)
        # What the simulator serves: at first the release with one byte of the program changed.
        cls.served = os.path.join(folder, "served")
        shutil.copytree(cls.release_dir, cls.served)
        tampered_copy(os.path.join(cls.release_dir, ASSET), os.path.join(cls.served, ASSET))
        cls.sim_args = ("--update-dir", cls.served)

    @classmethod
    def tearDownClass(cls):
        cls.tmp_class.cleanup()

    def update(self):
        self.main_menu("Einstellungen")
        self.settings("Tool aktualisieren")
        # Downloading and checking the program takes its time under Wine on a busy machine.
        screen = self.term.wait_for("Zurück mit Enter...", timeout=180)
        self.back()
        self.settings("Zurück")
        self.quit()
        return screen

    def test_the_signed_demo_refuses_a_tampered_release_and_updates_to_the_signed_one(self):
        program = os.path.join(self.folder, ASSET)
        shutil.copy2(self.signed_demo, program)
        self.assertEqual(self.authority.verify_authenticode(program).returncode, 0)

        self.start(program)
        screen = self.update()
        self.assertIn("INFO    Installierte Version: 1.2.0", screen)
        self.assertIn("Update abgelehnt: Signatur stimmt nicht für Version 1.3.0, Datei "
                      "Orvandel.exe", screen)
        self.assertNotIn("Update erfolgreich abgeschlossen", screen)
        self.assertEqual(read(program), read(self.signed_demo))

        shutil.copy2(os.path.join(self.release_dir, ASSET), os.path.join(self.served, ASSET))
        self.start(program)
        screen = self.update()
        self.assertIn("OK      Update mit Version: 1.3.0", screen)
        self.assertIn("OK      Update erfolgreich abgeschlossen", screen)
        self.assertEqual(read(program), read(os.path.join(self.release_dir, ASSET)))
        check = self.authority.verify_authenticode(program)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)

        # The next start runs the signed 1.3.0.
        self.start(program)
        screen = self.update()
        self.assertIn("INFO    Installierte Version: 1.3.0", screen)
        self.assertIn("Es ist bereits die aktuellste Version 1.3.0 installiert", screen)


if __name__ == "__main__":
    main()
