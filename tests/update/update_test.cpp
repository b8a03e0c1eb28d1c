/*
 * Runs the self-update against a local fake server and a program file in a scratch folder. The
 * update asks for the version first, and only if that is newer fetches the executable and then its
 * signature, checks them and swaps the file. Most tests publish a build, run the update, and then
 * compare the returned error, the printed text, the folder's contents and the requests made. The
 * folder snapshot is what shows that a refused update left nothing behind. The last test lets a
 * real running program replace its own executable.
 */
#include "update/update.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/console.h"
#include "crypto/signature.h"
#include "sim/update/fake_update_server.h"
#include "tests/support/scratch_dir.h"

namespace orvandel {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAsset = "orvandel-test-x86_64";
const std::string kOK = "\x1b[32mOK\t\x1b[0m";
// Refusals come back in the returned error with this red prefix already inside; they are not part
// of the printed output.
const std::string kRefused = "\x1b[31mX\t\x1b[0mUpdate abgelehnt: ";
// Printed before the version answer is known, so it appears even when the first request fails. The
// 1.2.0 has to agree with current_version in Settings().
const std::string kStart = "\x1b[33mINFO\t\x1b[0mInstallierte Version: 1.2.0 \nPrüfe Update...\n";

using testsupport::ReadFile;

// Replaces the contents but leaves the permissions of an existing file as they are, so a program
// reset this way stays executable. The stream is closed on return.
void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Bytes and permissions are compared together, so an update that installs the right file without
// its execute bits still fails.
struct FileState {
  std::string bytes;
  fs::perms mode;
  bool operator==(const FileState&) const = default;
};
using Folder = std::map<std::string, FileState>;

// Key pairs are made once for the whole suite; server, folder and program file are set up again
// for each test.
class Update : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    keys_ = signature::GenerateKeyPair().keys;
    // A valid pair whose public half is never put into the settings, for signatures that are well
    // formed but come from the wrong signer.
    other_keys_ = signature::GenerateKeyPair().keys;
  }

  void SetUp() override {
    ASSERT_FALSE(server_.Start());
    dir_ = testsupport::FreshTestDir("orvandel-update");
    program_ = dir_ / "orvandel";
    // Two real executables stand for the running build and the next one.
    old_build_ = ReadFile("/bin/true");
    new_build_ = ReadFile("/bin/false");
    ASSERT_FALSE(old_build_.empty());
    // With identical binaries a replaced program could not be told from an untouched one, so the
    // test stops here instead of passing for no reason.
    ASSERT_NE(old_build_, new_build_);
    WriteFile(program_, old_build_);
    fs::permissions(program_, fs::perms(0755));
  }

  void TearDown() override {
    // ServerDownReturnsTheRequestError has already stopped the server when this runs, so Stop must
    // accept a second call.
    server_.Stop();
    fs::remove_all(dir_);
  }

  update::UpdateSettings Settings() const {
    update::UpdateSettings settings;
    settings.base_url = server_.BaseUrl();
    settings.current_version = "1.2.0";
    settings.public_key = keys_.public_key;
    settings.asset_name = kAsset;
    // Points the update at the scratch file. The probe program leaves this unset and so updates
    // its own executable; size cap, deadline and file operations keep their defaults here.
    settings.executable_path = program_.string();
    return settings;
  }

  // Runs the update; gives its error and everything it printed.
  std::pair<Error, std::string> Run(const update::UpdateSettings& settings) {
    std::istringstream in;
    std::ostringstream out, err;
    // Redirects the console for the duration of this call. The input is empty, so nothing can be
    // answered interactively, and error output must stay empty because failures are returned.
    console::ScopedConsole scoped(in, out, err);
    const Error result = update::DoUpdate(settings);
    EXPECT_EQ(err.str(), "");
    return {result, out.str()};
  }

  // Lists each entry in the folder, so a leftover download or a backup of the old program shows up
  // as an extra key and breaks the comparison.
  Folder Snapshot() const {
    Folder files;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      files[entry.path().filename().string()] = {ReadFile(entry.path()),
                                                 entry.status().permissions()};
    }
    return files;
  }

  std::vector<std::string> RequestedPaths() const {
    std::vector<std::string> paths;
    for (const auto& r : server_.Requests()) paths.push_back(r.method + " " + r.path);
    return paths;
  }

  static inline signature::KeyPair keys_;
  static inline signature::KeyPair other_keys_;
  sim::FakeUpdateServer server_;
  fs::path dir_;
  fs::path program_;
  std::string old_build_;
  std::string new_build_;
};

// The order matters, because the request log is compared as a sequence: version, executable,
// signature.
const std::vector<std::string> kAllDownloads = {"GET /orvandel/version.txt",
                                                std::string("GET /orvandel/") + kAsset,
                                                std::string("GET /orvandel/") + kAsset + ".sig"};

// 1.10.0 must count as newer than 1.2.0, so parts are compared as numbers; as text, "1.10.0" would
// sort before "1.2.0". A leading v and a missing third part are accepted, and a line feed in the
// version answer is printed as received.
TEST_F(Update, NewerSignedBuildTakesTheProgramsPlace) {
  const struct {
    std::string version;
    bool line_break;
    std::string shown;
  } cases[] = {
      {"1.2.1", false, "1.2.1"},
      {"1.2.1", true, "1.2.1\n"},
      {"v1.3", false, "v1.3"},
      {"1.10.0", false, "1.10.0"},
  };
  for (const auto& c : cases) {
    // The previous case left the new build installed. Without this reset a later case would pass
    // even if its update did nothing.
    WriteFile(program_, old_build_);
    server_.ClearRequests();
    ASSERT_FALSE(server_.Publish(c.version, kAsset, new_build_, keys_.secret_key));
    server_.SetFaults({.version_line_break = c.line_break});

    const auto [err, printed] = Run(Settings());
    EXPECT_FALSE(err) << err.Text();
    EXPECT_EQ(printed, kStart + kOK + "Update mit Version: " + c.shown + " \n" + kOK +
                           "Update erfolgreich abgeschlossen \n");
    // Exactly one file may remain, holding the new bytes with the old program's 0755 permissions.
    EXPECT_EQ(Snapshot(), (Folder{{"orvandel", {new_build_, fs::perms(0755)}}})) << c.shown;
    EXPECT_EQ(RequestedPaths(), kAllDownloads);
  }
}

// Missing parts count as zero, so 1.2 is not newer than 1.2.0. A release candidate of the
// installed version and a name without numbers are not newer either.
TEST_F(Update, NoNewerVersionDownloadsNothing) {
  const struct {
    std::string version;
    sim::UpdateFaults faults;
    std::string shown;
  } cases[] = {
      {"1.2.0", {}, "1.2.0"},
      {"1.2", {}, "1.2"},
      {"1.2.0", {.version_line_break = true}, "1.2.0\n"},
      {"1.1.9", {}, "1.1.9"},
      {"1.2.0-RC1", {}, "1.2.0-RC1"},
      {"master", {}, "master"},
  };
  const Folder before = Snapshot();
  for (const auto& c : cases) {
    server_.ClearRequests();
    // A properly signed build is on offer each time, so the version alone is what stops the
    // update.
    ASSERT_FALSE(server_.Publish(c.version, kAsset, new_build_, keys_.secret_key));
    server_.SetFaults(c.faults);

    const auto [err, printed] = Run(Settings());
    EXPECT_FALSE(err) << err.Text();
    EXPECT_EQ(printed, kStart + kOK + "Es ist bereits die aktuellste Version " + c.shown +
                           " installiert \n");
    EXPECT_EQ(Snapshot(), before) << c.shown;
    EXPECT_EQ(RequestedPaths(), std::vector<std::string>{"GET /orvandel/version.txt"});
  }
}

TEST_F(Update, AVersionAnswerOtherThan200IsAnErrorAndChangesNothing) {
  ASSERT_FALSE(server_.Publish("1.2.1", kAsset, new_build_, keys_.secret_key));
  server_.SetFaults({.html_version = true});  // an HTML error page with status 404
  const Folder before = Snapshot();
  const auto [err, printed] = Run(Settings());
  // Without the red refusal prefix: a failed version query is reported as a plain error, unlike a
  // download that is rejected.
  EXPECT_EQ(err.Text(), "Abfrage der Version von " + server_.BaseUrl() +
                            "version.txt fehlgeschlagen: HTTP-Status 404");
  EXPECT_EQ(printed, kStart);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(RequestedPaths(), std::vector<std::string>{"GET /orvandel/version.txt"});
}

// A Windows executable: MZ header whose PE offset (at 0x3c) points at "PE\0\0".
std::string PeFile() {
  // 512 zero bytes to start with, so the untouched header fields read as zero.
  std::string pe(0x200, '\0');
  pe[0] = 'M';
  pe[1] = 'Z';
  // The offset is little-endian and its other bytes are zero, so this one byte makes it 0x80,
  // where the next statement puts the signature. The cast is needed because 0x80 does not fit a
  // signed char.
  pe[0x3c] = static_cast<char>(0x80);
  // The length is given because the text contains zero bytes.
  pe.replace(0x80, 4, std::string("PE\0\0", 4));
  return pe;
}

TEST_F(Update, UncheckedOrWrongDownloadsLeaveTheFolderAsItWas) {
  const std::string asset_url = server_.BaseUrl() + kAsset;
  const std::string size = std::to_string(new_build_.size());
  // Builds the message for a failed signature check. The version is the one the server offered,
  // not the one that was signed, and the size is that of the downloaded file.
  auto wrong = [](const std::string& version, const std::string& bytes) {
    return kRefused + "Signatur stimmt nicht für Version " + version + ", Datei " + kAsset +
           " mit " + bytes +
           " Bytes: die Datei ist beschädigt, für eine andere Version oder Plattform bestimmt "
           "oder stammt nicht vom Herausgeber\n";
  };
  const std::string bad_sig =
      kRefused + "Signatur ist ungültig (erwartet: Base64-Text mit 64 Bytes)\n";
  const struct {
    const char* name;
    // Runs after the standard 1.2.1 build has been published, so each case only has to change what
    // should go wrong.
    std::function<void(sim::FakeUpdateServer&, update::UpdateSettings&)> arrange;
    std::string error;
    // Shows how far the update got. 1 means it stopped after the version, as without a public key;
    // 2 means it stopped at the executable, as when that exceeds the size cap; 3 means the
    // signature was fetched too.
    std::size_t requests;
    std::string offered = "1.2.1";
  } cases[] = {
      {"tampered download", [](auto& server, auto&) { server.SetFaults({.tampered_body = true}); },
       wrong("1.2.1", size), 3},
      {"signed with another key",
       [&](auto& server, auto&) {
         // An ASSERT inside a lambda only returns from the lambda. The failure is recorded, but
         // the loop still runs the update for this case.
         ASSERT_FALSE(server.Publish("1.2.1", kAsset, new_build_, other_keys_.secret_key));
       },
       wrong("1.2.1", size), 3},
      {"older build signed as itself, offered as 9.9.9",
       [&](auto& server, auto&) {
         ASSERT_FALSE(server.Publish("1.1.0", kAsset, new_build_, keys_.secret_key));
         // Publishing 1.1.0 also sets the offered version, so it is overwritten afterwards. The
         // signature still names 1.1.0 and cannot match a statement for 9.9.9.
         server.SetFile("version.txt", "9.9.9");
       },
       wrong("9.9.9", size), 3, "9.9.9"},
      {"other platform's build signed for its own name",
       [&](auto& server, auto&) {
         // The bytes and key are right, but the signature was made for another asset name, which
         // the statement includes.
         server.SetFile(
             std::string(kAsset) + ".sig",
             signature::SignRelease("1.2.1", "Orvandel.exe", new_build_, keys_.secret_key).text);
       },
       wrong("1.2.1", size), 3},
      {"signature over the bare executable",
       [&](auto& server, auto&) {
         server.SetFile(std::string(kAsset) + ".sig",
                        signature::Sign(new_build_, keys_.secret_key).text + "\n");
       },
       wrong("1.2.1", size), 3},
      {"Windows build signed with this build's asset name",
       [&](auto& server, auto&) {
         // The signature is valid here, so the refusal has to come from the check of the file
         // format.
         ASSERT_FALSE(server.Publish("1.2.1", kAsset, PeFile(), keys_.secret_key));
       },
       kRefused + kAsset + " ist kein Programm für dieses System (erwartet: ELF-Datei)\n", 3},
      {"signed shell script",
       [&](auto& server, auto&) {
         ASSERT_FALSE(server.Publish("1.2.1", kAsset, "#!/bin/sh\nrm -rf ~\n", keys_.secret_key));
       },
       kRefused + kAsset + " ist kein Programm für dieses System (erwartet: ELF-Datei)\n", 3},
      {"download over the size cap",
       [&](auto&, auto& settings) { settings.max_bytes = new_build_.size() - 1; },
       kRefused + kAsset + " ist größer als " + std::to_string(new_build_.size() - 1) + " Bytes\n",
       2},
      {"missing signature",
       [](auto& server, auto&) { server.SetFaults({.missing_signature = true}); },
       kRefused + "Signatur " + asset_url + ".sig fehlt (HTTP-Status 404)\n", 3},
      {"empty signature",
       [](auto& server, auto&) { server.SetFile(std::string(kAsset) + ".sig", ""); },
       kRefused + "Signatur fehlt\n", 3},
      {"malformed signature",
       [](auto& server, auto&) { server.SetFile(std::string(kAsset) + ".sig", "<html></html>"); },
       bad_sig, 3},
      {"signature followed by more than one line feed",
       [&](auto& server, auto&) {
         // The signature text already ends in one line feed, which is accepted; this adds a
         // second.
         server.SetFile(
             std::string(kAsset) + ".sig",
             signature::SignRelease("1.2.1", kAsset, new_build_, keys_.secret_key).text + "\n");
       },
       bad_sig, 3},
      {"signature with a carriage return",
       [&](auto& server, auto&) {
         std::string sig =
             signature::SignRelease("1.2.1", kAsset, new_build_, keys_.secret_key).text;
         // Inserting at size minus one puts the carriage return before the closing line feed,
         // giving a CRLF ending.
         server.SetFile(std::string(kAsset) + ".sig", sig.insert(sig.size() - 1, "\r"));
       },
       bad_sig, 3},
      {"no public key built in", [](auto&, auto& settings) { settings.public_key = ""; },
       kRefused +
           "dieses Programm enthält keinen öffentlichen Schlüssel des Herausgebers, ohne den "
           "keine Signatur geprüft werden kann\n",
       1},
      {"malformed public key", [](auto&, auto& settings) { settings.public_key = "abc"; },
       kRefused + "Öffentlicher Schlüssel für Updates ist ungültig (erwartet: Base64-Text mit 32 "
                  "Bytes)\n",
       3},
      {"executable missing on the server", [](auto& server, auto&) { server.RemoveFile(kAsset); },
       "Download von " + asset_url + " fehlgeschlagen: HTTP-Status 404", 2},
  };
  const Folder before = Snapshot();
  for (const auto& c : cases) {
    server_.ClearRequests();
    // Faults, files and settings are put back before every case, so one case's changes cannot
    // cause the next one's error.
    server_.SetFaults({});
    ASSERT_FALSE(server_.Publish("1.2.1", kAsset, new_build_, keys_.secret_key));
    update::UpdateSettings settings = Settings();
    c.arrange(server_, settings);

    const auto [err, printed] = Run(settings);
    EXPECT_EQ(err.Text(), c.error) << c.name;
    // The version line is printed before the download starts, so it appears in every case, and no
    // success line may follow it.
    EXPECT_EQ(printed, kStart + kOK + "Update mit Version: " + c.offered + " \n") << c.name;
    EXPECT_EQ(Snapshot(), before) << c.name;
    EXPECT_EQ(server_.Requests().size(), c.requests) << c.name;
  }
}

TEST_F(Update, LimitsAreTwoHundredFiftySixMebibytesAndTenMinutes) {
  // 256 * 1024 * 1024 = 268435456 bytes, and 10 * 60 * 1000 = 600000 milliseconds.
  EXPECT_EQ(update::kMaxUpdateBytes, 268435456u);
  EXPECT_EQ(update::kUpdateDeadline, std::chrono::milliseconds(600000));
  // Default-constructed settings must carry the same limits, since a caller such as the probe sets
  // neither of them.
  const update::UpdateSettings defaults;
  EXPECT_EQ(defaults.max_bytes, 268435456u);
  EXPECT_EQ(defaults.deadline, std::chrono::milliseconds(600000));
}

// The whole update has one deadline: a server that answers too slowly ends it with a red
// line, wherever it is slow.
TEST_F(Update, SlowServerRunsIntoTheDeadline) {
  ASSERT_FALSE(server_.Publish("1.2.1", kAsset, new_build_, keys_.secret_key));
  // With 400 ms for each answer, the version arrives at about 400 ms and the executable at about
  // 800 ms; the signature would need about 1200 ms, past the 1000 ms deadline.
  server_.SetLatency(400);
  const Folder before = Snapshot();
  update::UpdateSettings settings = Settings();
  settings.deadline = std::chrono::milliseconds(1000);  // version and asset fit, not the signature

  const auto [err, printed] = Run(settings);
  EXPECT_EQ(err.Text(), kRefused + "das Update hat länger als 1 Sekunde gedauert\n");
  EXPECT_EQ(printed, kStart + kOK + "Update mit Version: 1.2.1 \n");
  EXPECT_EQ(Snapshot(), before);

  // Shorter than a single answer, so the version request already runs out of time and no offered
  // version is printed. The message gives whole seconds as seconds and this value in milliseconds.
  settings.deadline = std::chrono::milliseconds(150);
  const auto [first_err, first_printed] = Run(settings);
  EXPECT_EQ(first_err.Text(), kRefused + "das Update hat länger als 150 Millisekunden gedauert\n");
  EXPECT_EQ(first_printed, kStart);
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(Update, FailedRenameIsRolledBack) {
  ASSERT_FALSE(server_.Publish("1.2.1", kAsset, new_build_, keys_.secret_key));
  update::UpdateSettings settings = Settings();
  // Copied into the lambda below, so the replacement can still reach the system's rename.
  const selfreplace::FileOps real = selfreplace::SystemFileOps();
  settings.file_ops.rename = [real](const std::string& from, const std::string& to) {
    // Only moving the download into place fails. Other renames go through, including those needed
    // to bring the old program back.
    if (fs::path(from).filename() == ".orvandel.new") return Error("Zugriff verweigert");
    return real.rename(from, to);
  };

  const auto [err, printed] = Run(settings);
  EXPECT_EQ(err.Text(), "Zugriff verweigert");
  EXPECT_EQ(printed, kStart + kOK + "Update mit Version: 1.2.1 \n");
  // The running program is back under its name; the download is gone.
  EXPECT_EQ(Snapshot(), (Folder{{"orvandel", {old_build_, fs::perms(0755)}}}));
}

TEST_F(Update, ServerDownReturnsTheRequestError) {
  const std::string url = server_.BaseUrl() + "version.txt";
  server_.Stop();
  const Folder before = Snapshot();

  const auto [err, printed] = Run(Settings());
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.message().starts_with("GET " + url + ": ")) << err.message();
  // Leaves out the first letter so that both "Connect" and "connect" match.
  EXPECT_NE(err.message().find("onnect"), std::string::npos) << err.message();
  EXPECT_EQ(printed, kStart);
  EXPECT_EQ(Snapshot(), before);
}

// A copy of a real program updates its own executable while it runs, goes on with its old
// code, and the next start is the new build.
TEST_F(Update, RunningProgramReplacesItselfForTheNextStart) {
  // Takes the place of the build from SetUp, because this test needs a program that can really run
  // the update on itself.
  fs::copy_file(UPDATE_PROBE, program_, fs::copy_options::overwrite_existing);
  fs::permissions(program_, fs::perms(0755));
  const std::string next_build = ReadFile(UPDATE_PROBE_NEXT);
  ASSERT_FALSE(server_.Publish("1.2.1", kAsset, next_build, keys_.secret_key));

  // Collects the command's standard output through a shell. If the pipe cannot be opened the
  // result is empty, which fails the comparisons below.
  auto run = [](const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return output;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    ::pclose(pipe);
    return output;
  };
  EXPECT_EQ(run("'" + program_.string() + "'"), "Version 1.2.0\n");
  // The last line still says 1.2.0: the running process keeps its loaded code although the file
  // under its name has already been replaced.
  EXPECT_EQ(run("'" + program_.string() + "' '" + server_.BaseUrl() + "' '" + keys_.public_key +
                "' " + kAsset),
            kStart + kOK + "Update mit Version: 1.2.1 \n" + kOK +
                "Update erfolgreich abgeschlossen \nweiter mit Version 1.2.0\n");
  EXPECT_EQ(Snapshot(), (Folder{{"orvandel", {next_build, fs::perms(0755)}}}));
  EXPECT_EQ(run("'" + program_.string() + "'"), "Version 1.2.1\n");
}

}  // namespace
}  // namespace orvandel
