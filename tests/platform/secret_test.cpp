/*
 * Checks that secret::Protect and secret::Unprotect turn a text into a sealed one and back with a
 * key kept in a file. The fixture points them at a key path in a fresh temporary directory; that
 * path is state of the whole process, so switching it affects the calls that follow. Other tests
 * damage the values or the key file, or let several processes need the key at once. Two tests
 * without the fixture cover whole-file replacement and a SHA-256 helper. Errors are objects that
 * test true on failure, so EXPECT_FALSE on one means success.
 */
#include "files/secret.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "crypto/crypto.h"
#include "files/atomic_file.h"

namespace orvandel {
namespace {

class SecretTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so the template must be a writable
    // array, not a string literal.
    char pattern[] = "/tmp/orvandel-secret-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    key_ = dir_ + "/home/.config/orvandel/secret.key";
    secret::SetKeyFileForTesting(key_);
  }
  void TearDown() override {
    secret::SetKeyFileForTesting("");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  static unsigned Mode(const std::string& path) {
    struct stat st {};
    // 01000 lies outside the 0777 mask, so a path that cannot be read never equals an expected
    // mode.
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 01000;
  }
  std::string dir_, key_;
};

TEST_F(SecretTest, RoundTripsUnderAPrivateKeyFileMadeOnFirstUse) {
  const std::string values[] = {"a", "geheim", "äöü € \"<&>\"", std::string(3000, 'x')};
  for (const auto& plain : values) {
    auto [sealed, err] = secret::Protect(plain);
    ASSERT_FALSE(err) << err.Text();
    EXPECT_TRUE(secret::IsProtected(sealed));
    // The single letter "a" can turn up in the sealed text by chance, so only longer values are
    // searched for.
    if (plain.size() > 3) {
      EXPECT_EQ(sealed.find(plain), std::string::npos);
    }
    auto [opened, open_err] = secret::Unprotect(sealed);
    EXPECT_FALSE(open_err);
    EXPECT_EQ(opened, plain);
  }
  EXPECT_EQ(secret::Protect("").first, "");
  EXPECT_NE(secret::Protect("x").first, secret::Protect("x").first);  // fresh nonce each time
  EXPECT_EQ(Mode(key_), 0600u);
  EXPECT_EQ(Mode(dir_ + "/home/.config/orvandel"), 0700u);
  EXPECT_EQ(std::filesystem::file_size(key_), 32u);
}

TEST_F(SecretTest, ValuesThatCannotBeOpenedGiveAnError) {
  auto [sealed, err] = secret::Protect("geheim");
  ASSERT_FALSE(err);
  std::string flipped = sealed;
  // 'A' becomes 'B' and anything else becomes 'A', so the text is sure to change while its length
  // stays the same.
  flipped[flipped.size() - 3] = flipped[flipped.size() - 3] == 'A' ? 'B' : 'A';
  const std::string cases[] = {
      "geheim",                               // not protected
      std::string(secret::kPrefix),           // no payload
      std::string(secret::kPrefix) + "!!!",   // not base64
      std::string(secret::kPrefix) + "AAAA",  // too short
      flipped,                                // damaged
  };
  for (const auto& text : cases) {
    auto [plain, open_err] = secret::Unprotect(text);
    EXPECT_TRUE(open_err) << text;
    EXPECT_EQ(plain, "");
  }
  // Another user's key (another key file) cannot open it; the first key still can.
  secret::SetKeyFileForTesting(dir_ + "/other/secret.key");
  EXPECT_TRUE(secret::Unprotect(sealed).second);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/other/secret.key"));  // opening makes no key
  secret::SetKeyFileForTesting(key_);
  EXPECT_EQ(secret::Unprotect(sealed).first, "geheim");
}

TEST_F(SecretTest, DamagedKeyFileIsReportedAndLeftAlone) {
  std::filesystem::create_directories(dir_ + "/bad");
  std::ofstream(dir_ + "/bad/secret.key") << "short";
  secret::SetKeyFileForTesting(dir_ + "/bad/secret.key");
  EXPECT_TRUE(secret::Protect("x").second);
  EXPECT_EQ(std::filesystem::file_size(dir_ + "/bad/secret.key"), 5u);
}

TEST_F(SecretTest, ProcessesStartingTogetherAgreeOnOneKey) {
  constexpr int kChildren = 6;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kChildren; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child must end in _exit: returning would run the rest of the test and TearDown in it as
    // well, deleting the directory its siblings still use.
    if (pid == 0) {
      ::close(fds[0]);
      auto [sealed, err] = secret::Protect("gemeinsam");
      const std::string line = (err ? std::string("ERR") : sealed) + "\n";
      // Each line goes out in one write; a pipe keeps writes this short in one piece, so lines of
      // different children do not mix.
      const bool ok = ::write(fds[1], line.data(), line.size()) == ssize_t(line.size());
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  ::close(fds[1]);
  // The read loop ends when every write end is closed, which is why the parent closed its own copy
  // first. Reading comes before waitpid so that no child can hang on a full pipe.
  std::string all;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) all.append(buf, n);
  ::close(fds[0]);
  for (pid_t pid : children) ::waitpid(pid, nullptr, 0);

  int lines = 0;
  for (std::size_t start = 0, end; (end = all.find('\n', start)) != std::string::npos;
       start = end + 1, ++lines) {
    // A child that sealed with a key of its own, or sent "ERR", fails here, because the parent
    // opens all lines with the one key left on disk.
    EXPECT_EQ(secret::Unprotect(all.substr(start, end - start)).first, "gemeinsam");
  }
  EXPECT_EQ(lines, kChildren);
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir_ + "/home/.config/orvandel")) {
    left.push_back(e.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"secret.key"});
}

TEST(AtomicFile, ReplacesWholeFollowingLinksAndFailsWithoutLeavingTraces) {
  char pattern[] = "/tmp/orvandel-atomic-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string target = dir + "/ziel.json";
  EXPECT_FALSE(atomic_file::Replace(target, "eins"));
  EXPECT_FALSE(atomic_file::Replace(target, "zwei, länger"));
  std::ifstream in(target);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "zwei, länger");

  // The link text is relative and counts from the link's own folder, not from the working
  // directory.
  std::filesystem::create_symlink("ziel.json", dir + "/link.json");
  EXPECT_FALSE(atomic_file::Replace(dir + "/link.json", "drei"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir + "/link.json"));
  std::ifstream again(target);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), "drei");

  EXPECT_TRUE(atomic_file::Replace(dir + "/fehlt/x.json", "x"));
  std::filesystem::create_directory(dir + "/ordner");
  EXPECT_TRUE(atomic_file::Replace(dir + "/ordner", "x"));
  // Leftover temporary files, from the successful replacements or the two failed ones, would raise
  // this count above three.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 3u);  // ziel.json, link.json, ordner
  std::filesystem::remove_all(dir);
}

TEST(Sha256Hex, MatchesKnownDigests) {
  EXPECT_EQ(crypto::Sha256Hex(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // The explicit length 3 keeps the zero byte and the "b"; without it the string would end after
  // "a".
  EXPECT_EQ(crypto::Sha256Hex(std::string("a\0b", 3)),
            "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138");
}

}  // namespace
}  // namespace orvandel
