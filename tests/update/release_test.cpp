#include "tools/release/release.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/signature.h"

namespace orvandel {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ReleaseTool : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("orvandel-release-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    program_ = (dir_ / "orvandel-linux-x86_64").string();
    std::ofstream(program_, std::ios::binary) << std::string(
        "\x7f"
        "ELF\0neu",
        8);
    key_ = (dir_ / "update.key").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  struct Result {
    int status;
    std::string out, err;
  };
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
  const std::string public_key = keygen.out.substr(0, 44);
  EXPECT_NE(keygen.err.find("ORVANDEL_UPDATE_PUBLIC_KEY"), std::string::npos);
  EXPECT_EQ(fs::status(key_).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(ReadFile(key_).find(public_key), std::string::npos) << "private key file only";
  EXPECT_EQ(Run({"public-key", key_}).out, keygen.out);

  const Result sign = Run({"sign", key_, program_});
  ASSERT_EQ(sign.status, 0) << sign.err;
  EXPECT_EQ(sign.out, "Signatur geschrieben: " + program_ + ".sig\n");
  // What the program checks after its download.
  EXPECT_FALSE(signature::Verify(ReadFile(program_), ReadFile(program_ + ".sig"), public_key));

  const Result verify = Run({"verify", public_key, program_});
  EXPECT_EQ(verify.status, 0) << verify.err;
  EXPECT_EQ(verify.out, "Signatur gültig: " + program_ + "\n");
  fs::rename(program_ + ".sig", dir_ / "elsewhere.sig");
  EXPECT_EQ(Run({"verify", public_key, program_, (dir_ / "elsewhere.sig").string()}).status, 0);
}

TEST_F(ReleaseTool, RefusesWhatWouldLoseOrMisuseAKey) {
  ASSERT_EQ(Run({"keygen", key_}).status, 0);
  const std::string key_before = ReadFile(key_);
  const std::string public_key = Run({"public-key", key_}).out.substr(0, 44);
  ASSERT_EQ(Run({"sign", key_, program_}).status, 0);
  std::ofstream(dir_ / "update.pub") << public_key << "\n";
  const std::string other_key = signature::GenerateKeyPair().first.public_key;
  std::ofstream(dir_ / "tampered", std::ios::binary) << std::string(
      "\x7f"
      "ELF\0neU",
      8);
  fs::copy_file(program_ + ".sig", dir_ / "tampered.sig");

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
      {"other public key",
       {"verify", other_key, program_},
       1,
       "Fehler: Signatur stimmt nicht: die Datei ist beschädigt oder stammt nicht vom "
       "Herausgeber\n"},
      {"tampered program",
       {"verify", public_key, (dir_ / "tampered").string()},
       1,
       "Fehler: Signatur stimmt nicht: die Datei ist beschädigt oder stammt nicht vom "
       "Herausgeber\n"},
      {"missing signature file",
       {"verify", public_key, key_},
       1,
       "Fehler: Datei " + key_ + ".sig kann nicht gelesen werden\n"},
      {"signature given as private key",
       {"sign", program_ + ".sig", program_},
       1,
       "Fehler: Privater Schlüssel ist ungültig (erwartet: Base64-Text mit 64 Bytes)\n"},
      {"public key given as private key",
       {"sign", (dir_ / "update.pub").string(), program_},
       1,
       "Fehler: Privater Schlüssel ist ungültig (erwartet: Base64-Text mit 64 Bytes)\n"},
  };
  for (const auto& c : cases) {
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
  }
  EXPECT_EQ(ReadFile(key_), key_before);
  EXPECT_EQ(Run({}).status, 2);
  EXPECT_EQ(Run({"sign", key_}).status, 2);
}

}  // namespace
}  // namespace orvandel
