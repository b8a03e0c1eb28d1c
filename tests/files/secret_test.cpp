#include "files/secret.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sodium.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "base/base64.h"
#include "crypto/crypto.h"
#include "files/atomic_file.h"

namespace orvandel {
namespace {

class SecretTest : public ::testing::Test {
 protected:
  void SetUp() override {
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
    if (plain.size() > 3) {
      EXPECT_EQ(sealed.find(plain), std::string::npos);
    }
    auto [opened, open_err] = secret::Unprotect(sealed);
    EXPECT_FALSE(open_err);
    EXPECT_EQ(opened, plain);
  }
  EXPECT_EQ(secret::Protect("").value, "");
  EXPECT_NE(secret::Protect("x").value, secret::Protect("x").value);  // fresh nonce each time
  EXPECT_EQ(Mode(key_), 0600u);
  EXPECT_EQ(Mode(dir_ + "/home/.config/orvandel"), 0700u);
  EXPECT_EQ(std::filesystem::file_size(key_), 32u);
}

// The key is kept below the home HOME names (a test's or a service's own), not the account's.
TEST_F(SecretTest, TheKeyLivesBelowTheHomeNamedByHome) {
  const char* was = std::getenv("HOME");
  const std::string saved = was != nullptr ? was : "";
  ASSERT_EQ(::setenv("HOME", (dir_ + "/eigenes-heim/").c_str(), 1), 0);
  secret::SetKeyFileForTesting("");
  auto [sealed, err] = secret::Protect("geheim");
  EXPECT_FALSE(err) << err.Text();
  EXPECT_EQ(Mode(dir_ + "/eigenes-heim/.config/orvandel/secret.key"), 0600u);
  EXPECT_EQ(Mode(dir_ + "/eigenes-heim/.config/orvandel"), 0700u);
  EXPECT_FALSE(std::filesystem::exists(key_));
  EXPECT_EQ(secret::Unprotect(sealed).value, "geheim");
  if (was != nullptr) {
    ::setenv("HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
}

TEST_F(SecretTest, ValuesThatCannotBeOpenedGiveAnError) {
  auto [sealed, err] = secret::Protect("geheim");
  ASSERT_FALSE(err);
  std::string flipped = sealed;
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
  EXPECT_TRUE(secret::Unprotect(sealed).error);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/other/secret.key"));  // opening makes no key
  secret::SetKeyFileForTesting(key_);
  EXPECT_EQ(secret::Unprotect(sealed).value, "geheim");
}

TEST_F(SecretTest, DamagedKeyFileIsReportedAndLeftAlone) {
  std::filesystem::create_directories(dir_ + "/bad");
  std::ofstream(dir_ + "/bad/secret.key") << "short";
  secret::SetKeyFileForTesting(dir_ + "/bad/secret.key");
  EXPECT_TRUE(secret::Protect("x").error);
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
    if (pid == 0) {
      ::close(fds[0]);
      auto [sealed, err] = secret::Protect("gemeinsam");
      const std::string line = (err ? std::string("ERR") : sealed) + "\n";
      const bool ok = ::write(fds[1], line.data(), line.size()) == ssize_t(line.size());
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  ::close(fds[1]);
  std::string all;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) all.append(buf, n);
  ::close(fds[0]);
  for (pid_t pid : children) ::waitpid(pid, nullptr, 0);

  int lines = 0;
  for (std::size_t start = 0, end; (end = all.find('\n', start)) != std::string::npos;
       start = end + 1, ++lines) {
    EXPECT_EQ(secret::Unprotect(all.substr(start, end - start)).value, "gemeinsam");
  }
  EXPECT_EQ(lines, kChildren);
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir_ + "/home/.config/orvandel")) {
    left.push_back(e.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"secret.key"});
}

// A value as the earlier form wrote it: secretbox under the key file's key, no associated data.
std::string EarlierForm(const std::string& key_file, const std::string& plain) {
  std::ifstream in(key_file, std::ios::binary);
  std::string key((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(key.size(), static_cast<std::size_t>(crypto_secretbox_KEYBYTES));
  std::string sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
  auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                        reinterpret_cast<const unsigned char*>(key.data()));
  return std::string(secret::kPrefix) + base64::Encode(sealed);
}

TEST_F(SecretTest, BoundValuesOpenOnlyWithTheirAssociatedData) {
  const std::string erp = "entry: proffix.passwort\naddress: https://erp.example.ch:1500\n";
  auto [sealed, err] = secret::Protect("digest", erp);
  ASSERT_FALSE(err) << err.Text();
  EXPECT_TRUE(sealed.starts_with("orvandel:protected:v2:")) << sealed;
  EXPECT_TRUE(secret::IsBound(sealed));

  const struct {
    const char* name;
    std::string associated;
    std::string plain;
    secret::Failure failure;
  } cases[] = {
      {"same entry and address", erp, "digest", secret::Failure::kNone},
      {"other entry", "entry: alltron.passwort\naddress: https://erp.example.ch:1500\n", "",
       secret::Failure::kNoMatch},
      {"other address", "entry: proffix.passwort\naddress: https://erp.evil.ch:1500\n", "",
       secret::Failure::kNoMatch},
      {"other port", "entry: proffix.passwort\naddress: https://erp.example.ch:1501\n", "",
       secret::Failure::kNoMatch},
      {"none", "", "", secret::Failure::kNoMatch},
  };
  for (const auto& c : cases) {
    secret::Failure failure = secret::Failure::kOther;
    auto [plain, open_err] = secret::Unprotect(sealed, c.associated, &failure);
    EXPECT_EQ(plain, c.plain) << c.name;
    EXPECT_EQ(failure, c.failure) << c.name;
    EXPECT_EQ(static_cast<bool>(open_err), c.failure != secret::Failure::kNone) << c.name;
  }

  // The earlier form opens whatever the associated data, and is told apart.
  const std::string earlier = EarlierForm(key_, "altes-passwort");
  EXPECT_TRUE(secret::IsProtected(earlier));
  EXPECT_FALSE(secret::IsBound(earlier));
  EXPECT_EQ(secret::Unprotect(earlier, erp).value, "altes-passwort");
  EXPECT_EQ(secret::Unprotect(earlier).value, "altes-passwort");
}

// A key file or folder others may read or write is not used, for sealing or for opening.
TEST_F(SecretTest, KeyFileOrFolderOpenToOthersIsRefused) {
  auto [sealed, err] = secret::Protect("geheim", "a");
  ASSERT_FALSE(err) << err.Text();
  const std::string folder = dir_ + "/home/.config/orvandel";
  const struct {
    const char* name;
    std::string path;
    unsigned mode;
    std::string error;  // empty: used
  } cases[] = {
      {"key file 0644", key_, 0644,
       "Die Schlüsseldatei " + key_ +
           " ist für andere lesbar oder beschreibbar (Modus 0644): mit ihr werden keine "
           "Passwörter geschützt oder geöffnet; bitte mit chmod 600 nur dem Benutzer erlauben"},
      {"key file 0640", key_, 0640,
       "Die Schlüsseldatei " + key_ +
           " ist für andere lesbar oder beschreibbar (Modus 0640): mit ihr werden keine "
           "Passwörter geschützt oder geöffnet; bitte mit chmod 600 nur dem Benutzer erlauben"},
      {"key file 0602", key_, 0602,
       "Die Schlüsseldatei " + key_ +
           " ist für andere lesbar oder beschreibbar (Modus 0602): mit ihr werden keine "
           "Passwörter geschützt oder geöffnet; bitte mit chmod 600 nur dem Benutzer erlauben"},
      {"key file 0400", key_, 0400, ""},
      {"folder 0755", folder, 0755,
       "Der Ordner " + folder +
           " der Schlüsseldatei ist für andere lesbar oder beschreibbar (Modus 0755): mit der "
           "Schlüsseldatei darin werden keine Passwörter geschützt oder geöffnet; bitte mit "
           "chmod 700 nur dem Benutzer erlauben"},
      {"folder 0730", folder, 0730,
       "Der Ordner " + folder +
           " der Schlüsseldatei ist für andere lesbar oder beschreibbar (Modus 0730): mit der "
           "Schlüsseldatei darin werden keine Passwörter geschützt oder geöffnet; bitte mit "
           "chmod 700 nur dem Benutzer erlauben"},
      {"folder 0711", folder, 0711, ""},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(key_.c_str(), 0600), 0);
    ASSERT_EQ(::chmod(c.path.c_str(), c.mode), 0) << c.name;
    secret::SetKeyFileForTesting(key_);  // read again, as at the next start
    secret::Failure sealing = secret::Failure::kNone, opening = secret::Failure::kNone;
    auto [fresh, seal_err] = secret::Protect("neu", "a", &sealing);
    auto [plain, open_err] = secret::Unprotect(sealed, "a", &opening);
    if (c.error.empty()) {
      EXPECT_FALSE(seal_err) << c.name << ": " << seal_err.Text();
      EXPECT_EQ(plain, "geheim") << c.name;
      continue;
    }
    EXPECT_EQ(seal_err.Text(), c.error) << c.name;
    EXPECT_EQ(fresh, "") << c.name;
    EXPECT_EQ(sealing, secret::Failure::kUnsafeKey) << c.name;
    EXPECT_EQ(open_err.Text(), c.error) << c.name;
    EXPECT_EQ(plain, "") << c.name;
    EXPECT_EQ(opening, secret::Failure::kUnsafeKey) << c.name;
  }
  EXPECT_EQ(Mode(key_), 0600u);  // left as the test set it, never changed by the program
}

// Writes text to a file of /proc; false when it cannot.
bool WriteProc(const char* path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  out.flush();
  return static_cast<bool>(out);
}

// Runs checks in a child process inside a user and mount namespace of its own, in which the
// test is an ordinary user (1000) and every other user of the machine is "nobody" (65534):
// what the store refuses for belonging to someone else is tried whoever runs the suite, root
// or not. The child's report comes back as text; a namespace that cannot be made is named in
// it, so the test fails rather than skips.
std::string InOwnUserNamespace(const std::function<std::string()>& checks) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string report;
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      report = std::string("no user namespace: ") + std::strerror(errno);
    } else if (!WriteProc("/proc/self/setgroups", "deny") ||
               !WriteProc("/proc/self/uid_map", "1000 " + std::to_string(uid) + " 1") ||
               !WriteProc("/proc/self/gid_map", "1000 " + std::to_string(gid) + " 1")) {
      report = "the namespace's user cannot be set";
    } else if (::geteuid() != 1000) {
      report = "not user 1000 in the namespace";
    } else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      report = std::string("mounts cannot be made private: ") + std::strerror(errno);
    } else {
      report = checks();
    }
    const bool ok = ::write(fds[1], report.data(), report.size()) == ssize_t(report.size());
    ::_exit(ok ? 0 : 1);
  }
  ::close(fds[1]);
  std::string report;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) report.append(buf, n);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) report += " (child ended badly)";
  return report;
}

// What sealing and opening with the current key file give: each error and its failure kind.
std::string TriedWithKey(const std::string& sealed) {
  secret::Failure sealing = secret::Failure::kNone, opening = secret::Failure::kNone;
  auto [fresh, seal_err] = secret::Protect("neu", "a", &sealing);
  auto [plain, open_err] = secret::Unprotect(sealed, "a", &opening);
  const auto kind = [](secret::Failure f) {
    return f == secret::Failure::kUnsafeKey ? "unsafe key" : "other";
  };
  return "seal: " + seal_err.Text() + " [" + kind(sealing) + "]" +
         (fresh.empty() ? "" : " SEALED") + "\nopen: " + open_err.Text() + " [" + kind(opening) +
         "]" + (plain.empty() ? "" : " OPENED") + "\n";
}

// A key file that belongs to another user, or that is a symbolic link (even to a good key of
// this user's), is not used: whoever owns it, or can point the link elsewhere, chooses the key.
TEST_F(SecretTest, KeyFileOfAnotherUserOrASymbolicLinkIsRefused) {
  auto [sealed, err] = secret::Protect("geheim", "a");
  ASSERT_FALSE(err) << err.Text();
  // Another user's file that this one may read (the one that matters: a key someone else
  // chose): when the suite runs as root one is made, else the system's own (root's) serves;
  // in the namespace both are nobody's.
  std::string others = "/etc/passwd";
  if (::geteuid() == 0) {
    others = dir_ + "/fremd.key";
    std::filesystem::copy_file(key_, others);
    ASSERT_EQ(::chown(others.c_str(), 4242, 4242), 0);
    ASSERT_EQ(::chmod(others.c_str(), 0644), 0);
  }
  const std::string linked_folder = dir_ + "/verweis";
  std::filesystem::create_directories(linked_folder);
  ASSERT_EQ(::chmod(linked_folder.c_str(), 0700), 0);
  const std::string link = linked_folder + "/secret.key";
  std::filesystem::create_symlink(key_, link);

  const std::string report = InOwnUserNamespace([&] {
    if (::mount(others.c_str(), key_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      return std::string("bind mount failed: ") + std::strerror(errno);
    }
    secret::SetKeyFileForTesting(key_);  // read again, as at the next start
    std::string out = TriedWithKey(sealed);
    ::umount(key_.c_str());
    secret::SetKeyFileForTesting(link);
    return out + TriedWithKey(sealed);
  });
  const std::string foreign =
      "Die Schlüsseldatei " + key_ +
      " gehört nicht diesem Benutzer (Besitzer-Nummer 65534): mit ihr werden keine Passwörter "
      "geschützt oder geöffnet";
  const std::string linked = "Die Schlüsseldatei " + link +
                             " ist ein symbolischer Verweis: mit ihr werden keine Passwörter "
                             "geschützt oder geöffnet; bitte durch die Datei selbst ersetzen";
  EXPECT_EQ(report, "seal: " + foreign + " [unsafe key]\nopen: " + foreign +
                        " [unsafe key]\nseal: " + linked + " [unsafe key]\nopen: " + linked +
                        " [unsafe key]\n");
  // Nothing was changed: the link and the key it points to stay as they were.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(secret::Unprotect(sealed, "a").value, "geheim");
  EXPECT_EQ(Mode(key_), 0600u);
}

// Runs body in a child that may write a core file into dir, lets it end by SIGQUIT, and
// tells whether a core was written.
bool CoreAfterSigquit(const std::string& dir, bool keep_out) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(3);
    struct rlimit unlimited {};
    ::getrlimit(RLIMIT_CORE, &unlimited);
    unlimited.rlim_cur = unlimited.rlim_max;  // as a shell with "ulimit -c unlimited" would
    if (::setrlimit(RLIMIT_CORE, &unlimited) != 0) ::_exit(4);
    if (keep_out) {
      if (secret::KeepOutOfCoreDumps()) ::_exit(5);
      struct rlimit now {};
      ::getrlimit(RLIMIT_CORE, &now);
      if (now.rlim_cur != 0 || now.rlim_max != 0 || ::prctl(PR_GET_DUMPABLE) != 0) ::_exit(6);
      // Nor can the limit be raised again by the process itself.
      if (::setrlimit(RLIMIT_CORE, &unlimited) == 0 && ::geteuid() != 0) ::_exit(7);
    }
    ::signal(SIGQUIT, SIG_DFL);
    ::raise(SIGQUIT);
    ::_exit(8);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status)) << "child ended with " << WEXITSTATUS(status);
  return WIFSIGNALED(status) && WCOREDUMP(status);
}

TEST_F(SecretTest, NoCoreFileAfterSigquit) {
  const std::string with = dir_ + "/dumpable", without = dir_ + "/kept-out";
  std::filesystem::create_directories(with);
  std::filesystem::create_directories(without);
  // The control: without the measure this system writes a core for SIGQUIT.
  EXPECT_TRUE(CoreAfterSigquit(with, false));
  EXPECT_FALSE(CoreAfterSigquit(without, true));
  EXPECT_TRUE(std::filesystem::is_empty(without));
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

  std::filesystem::create_symlink("ziel.json", dir + "/link.json");
  EXPECT_FALSE(atomic_file::Replace(dir + "/link.json", "drei"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir + "/link.json"));
  std::ifstream again(target);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), "drei");

  EXPECT_TRUE(atomic_file::Replace(dir + "/fehlt/x.json", "x"));
  std::filesystem::create_directory(dir + "/ordner");
  EXPECT_TRUE(atomic_file::Replace(dir + "/ordner", "x"));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 3u);  // ziel.json, link.json, ordner
  std::filesystem::remove_all(dir);
}

TEST(Sha256Hex, MatchesKnownDigests) {
  EXPECT_EQ(crypto::Sha256Hex(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(crypto::Sha256Hex(std::string("a\0b", 3)),
            "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138");
}

}  // namespace
}  // namespace orvandel
