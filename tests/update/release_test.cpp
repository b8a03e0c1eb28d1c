/*
 * Drives the release command-line tool inside the test process and checks its exit status,
 * standard output and standard error. Each test gets a fresh folder with a tiny program file.
 * Keygen has to write the private key before signing can use it, and signing has to write the
 * signature file before verification can read it. The first test follows that path to its end; the
 * second collects the refusals, with status 1 for a failed operation and 2 for incomplete
 * arguments.
 */
#include "tools/release/release.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "crypto/signature.h"
#include "tests/support/scratch_dir.h"

namespace orvandel {
namespace {

namespace fs = std::filesystem;

using testsupport::ReadFile;

class ReleaseTool : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::FreshTestDir("orvandel-release");
    program_ = (dir_ / "orvandel-linux-x86_64").string();
    // The explicit length of 8 keeps the zero byte and the text after it, which a plain C string
    // would cut off. The literal is split after \x7f because the E would otherwise be read as
    // another hex digit. The temporary stream closes at the end of the statement, so the bytes are
    // on disk before a test runs.
    std::ofstream(program_, std::ios::binary) << std::string(
        "\x7f"
        "ELF\0neu",
        8);
    // Only the path is set here; the file does not exist until a test runs keygen, which refuses
    // an existing one.
    key_ = (dir_ / "update.key").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  struct Result {
    int status;
    std::string out, err;
  };
  // Calls the tool with string streams in place of the real output, so messages can be compared
  // exactly and no child process is needed.
  Result Run(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int status = release::Run(args, out, err);
    return {status, out.str(), err.str()};
  }

  fs::path dir_;
  std::string program_;
  std::string key_;
};

TEST_F(ReleaseTool, KeygenSignVerifyRoundTrip) {
  const Result keygen = Run({"keygen", key_});
  ASSERT_EQ(keygen.status, 0) << keygen.err;
  ASSERT_EQ(keygen.out.size(), 45u);  // base64 of 32 bytes and a line break
  // Base64 turns 32 bytes into 44 characters; the 45th is the line break, which must not become
  // part of the key argument.
  const std::string public_key = keygen.out.substr(0, 44);
  EXPECT_NE(keygen.err.find("ORVANDEL_UPDATE_PUBLIC_KEY"), std::string::npos);
  // An exact comparison: any group or other permission on the private key file fails it, as would
  // an added execute bit.
  EXPECT_EQ(fs::status(key_).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(ReadFile(key_).find(public_key), std::string::npos) << "private key file only";
  // The public key can be derived again from the private key file, with the same output as keygen
  // gave.
  EXPECT_EQ(Run({"public-key", key_}).out, keygen.out);

  // The file is named for the update folder by --asset; the signature goes beside it.
  const Result sign = Run({"sign", "--key", key_, "--version", "1.2.1\n", "--asset",
                           "orvandel-linux-x86_64", program_});
  // The version was passed with a trailing line feed, yet the signature must match a statement
  // with plain "version: 1.2.1", so the line feed may not end up in what is signed.
  ASSERT_EQ(sign.status, 0) << sign.err;
  const std::string sig_file = (dir_ / "orvandel-linux-x86_64.sig").string();
  EXPECT_EQ(sign.out, "Signatur geschrieben: " + sig_file + "\n");
  const std::string sig = ReadFile(sig_file);
  EXPECT_EQ(sig.size(), 89u);  // base64 of 64 bytes and a line feed
  EXPECT_EQ(sig.back(), '\n');
  // What the program checks after its download: the statement, not the bare bytes.
  EXPECT_FALSE(signature::Verify(
      "orvandel update\nversion: 1.2.1\nasset: orvandel-linux-x86_64\nsize: 8\n"
      "sha256: 85a9c42ae3cf74ae8bcb1422c404a3057cc44ef89b98c4c8825eee9bc467deaf\n",
      sig, public_key));
  // Verify's result is true when the check fails. The signature covers the statement, so checking
  // it against the program's bytes alone must fail.
  EXPECT_TRUE(signature::Verify(ReadFile(program_), sig, public_key));

  const Result verify = Run({"verify", "--public-key", public_key, "--version", "1.2.1", "--asset",
                             "orvandel-linux-x86_64", program_});
  EXPECT_EQ(verify.status, 0) << verify.err;
  EXPECT_EQ(verify.out,
            "Signatur gültig: " + program_ +
                "\norvandel update\nversion: 1.2.1\nasset: orvandel-linux-x86_64\nsize: 8\n"
                "sha256: 85a9c42ae3cf74ae8bcb1422c404a3057cc44ef89b98c4c8825eee9bc467deaf\n");

  // Another asset name for the same file: "Orvandel.exe.sig", a signature of its own.
  ASSERT_EQ(Run({"sign", "--key", key_, "--version", "1.2.1", "--asset", "Orvandel.exe", program_})
                .status,
            0);
  EXPECT_TRUE(fs::exists(dir_ / "Orvandel.exe.sig"));
  // The program bytes and key are the same, but the asset name is part of the signed statement, so
  // the signature has to differ.
  EXPECT_NE(ReadFile(dir_ / "Orvandel.exe.sig"), sig);
}

TEST_F(ReleaseTool, RefusesWhatWouldLoseOrMisuseAKey) {
  ASSERT_EQ(Run({"keygen", key_}).status, 0);
  // Kept for the comparison at the end of the test, which shows that the refused keygen left the
  // key untouched.
  const std::string key_before = ReadFile(key_);
  const std::string public_key = Run({"public-key", key_}).out.substr(0, 44);
  const std::string asset = "orvandel-linux-x86_64";
  ASSERT_EQ(Run({"sign", "--key", key_, "--version", "1.2.1", "--asset", asset, program_}).status,
            0);
  std::ofstream(dir_ / "update.pub") << public_key << "\n";
  // A well-formed key from another pair, so that case fails on the signature and not on the key's
  // format.
  const std::string other_key = signature::GenerateKeyPair().keys.public_key;
  fs::create_directories(dir_ / "tampered");
  // Same name and same 8 bytes in length as the original; only the final u became U. The size in
  // the statement still fits, which leaves the hash to reveal the change.
  std::ofstream(dir_ / "tampered" / asset, std::ios::binary) << std::string(
      "\x7f"
      "ELF\0neU",
      8);
  // Verification looks for the signature beside the program, under the asset's name, so the
  // original signature is copied next to the altered file.
  fs::copy_file(dir_ / (asset + ".sig"), dir_ / "tampered" / (asset + ".sig"));
  // The two placeholders take the version and the asset name. The text is a runtime string, which
  // is why fmt::runtime wraps it below.
  const std::string wrong =
      "Fehler: Signatur stimmt nicht für Version {}, Datei {} mit 8 Bytes: die Datei ist "
      "beschädigt, für eine andere Version oder Plattform bestimmt oder stammt nicht vom "
      "Herausgeber\n";
  auto verify = [&](const std::string& key, const std::string& version, const std::string& name,
                    const std::string& file) {
    return std::vector<std::string>{"verify", "--public-key", key,  "--version",
                                    version,  "--asset",      name, file};
  };

  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {"existing key file",
       {"keygen", key_},
       1,
       "Fehler: Datei " + key_ + " existiert bereits; sie wird nicht überschrieben\n"},
      {"other public key", verify(other_key, "1.2.1", asset, program_), 1,
       fmt::format(fmt::runtime(wrong), "1.2.1", asset)},
      {"other version", verify(public_key, "9.9.9", asset, program_), 1,
       fmt::format(fmt::runtime(wrong), "9.9.9", asset)},
      {"tampered program", verify(public_key, "1.2.1", asset, (dir_ / "tampered" / asset).string()),
       1, fmt::format(fmt::runtime(wrong), "1.2.1", asset)},
      {"missing signature file", verify(public_key, "1.2.1", "Orvandel.exe", program_), 1,
       "Fehler: Datei " + (dir_ / "Orvandel.exe.sig").string() + " kann nicht gelesen werden\n"},
      {"signature given as private key",
       {"sign", "--key", (dir_ / (asset + ".sig")).string(), "--version", "1", "--asset", asset,
        program_},
       1,
       "Fehler: Privater Schlüssel ist ungültig (erwartet: Base64-Text mit 64 Bytes)\n"},
      {"public key given as private key",
       {"sign", "--key", (dir_ / "update.pub").string(), "--version", "1", "--asset", asset,
        program_},
       1,
       "Fehler: Privater Schlüssel ist ungültig (erwartet: Base64-Text mit 64 Bytes)\n"},
  };
  for (const auto& c : cases) {
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    // A refusal must leave standard output empty, so a script reading only that stream never sees
    // a partial success message.
    EXPECT_EQ(r.out, "") << c.name;
  }
  EXPECT_EQ(ReadFile(key_), key_before);
  // Missing arguments: usage, nothing signed.
  const std::vector<std::vector<std::string>> incomplete = {
      {},
      {"sign", key_, program_},
      {"sign", "--key", key_, "--asset", asset, program_},
      {"sign", "--key", key_, "--version", "1.2.1", program_},
      {"verify", "--version", "1.2.1", "--asset", asset, program_},
  };
  // In turn these lack a command, all options, the version, the asset name and the public key.
  // Only the start of the message is checked, as the rest varies.
  for (const auto& args : incomplete) {
    const Result r = Run(args);
    EXPECT_EQ(r.status, 2) << fmt::format("{}", fmt::join(args, " "));
    EXPECT_TRUE(r.err.starts_with("Fehler: ")) << r.err;
  }
}

}  // namespace
}  // namespace orvandel
