// Protected secrets on POSIX: libsodium XChaCha20-Poly1305 with associated data (values of
// the earlier form: secretbox, XSalsa20-Poly1305, still open) under a random key kept in a
// per-user key file: <home>/.config/orvandel/secret.key, folder mode 0700, file mode 0600.
// The home is HOME when that names an absolute folder, as most programs take it (so a test
// or a service gives the program a home of its own), else the account database's. A key
// file or folder that others may read or write, or that belongs to someone else, is not
// used, nor is a key file that is a symbolic link. The key is held in locked memory that
// stays out of swap.
#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "files/atomic_file.h"
#include "files/secret.h"
#include "files/system_error.h"

namespace orvandel::secret {

namespace {

constexpr std::size_t kKeySize = crypto_secretbox_KEYBYTES;
static_assert(kKeySize == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);

struct KeyState {
  std::mutex mu;
  std::string override_path;
  std::string loaded_path;
  unsigned char* key = nullptr;  // kKeySize bytes from sodium_malloc: locked, guarded
  bool loaded = false;
};

KeyState& State() {
  static KeyState state;
  return state;
}

Error SysError(std::string_view what, const std::string& path, int err) {
  return Errorf("secret: {} {}: {}", what, path, files::SystemErrorText(err));
}

// The key file below a home folder.
std::string KeyPathIn(std::string home) {
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  if (home == "/") home.clear();
  return home + "/.config/orvandel/secret.key";
}

Result<std::string> PerUserKeyPath() {
  // The key's safety does not rest on where the home is: whatever folder HOME names, the
  // key file and its folder must be this user's alone.
  if (const char* env_home = std::getenv("HOME"); env_home != nullptr && env_home[0] == '/') {
    return {KeyPathIn(env_home), Error()};
  }
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  int rc;
  while ((rc = ::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found)) == ERANGE) {
    buf.resize(buf.size() * 2);
  }
  if (rc != 0 || found == nullptr || pw.pw_dir == nullptr || pw.pw_dir[0] == '\0') {
    return {std::string(), Error("secret: no home folder for the current user")};
  }
  return {KeyPathIn(pw.pw_dir), Error()};
}

// Creates the missing folders above the key file, each private to the user.
Error MakeFolders(const std::string& key_path) {
  const auto last = key_path.rfind('/');
  if (last == std::string::npos || last == 0) return Error();
  const std::string parent = key_path.substr(0, last);
  for (std::size_t pos = 1; pos <= parent.size(); ++pos) {
    if (pos != parent.size() && parent[pos] != '/') continue;
    const std::string folder = parent.substr(0, pos);
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return SysError("folder", folder, ENOTDIR);
      continue;
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      return SysError("create folder", folder, errno);
    }
  }
  return Error();
}

std::string FolderOf(const std::string& path) {
  const auto last = path.rfind('/');
  return last == std::string::npos ? "." : (last == 0 ? "/" : path.substr(0, last));
}

// The key file and its folder must be the user's alone: someone who can read the key opens
// every password, someone who can write it or its folder can swap it.
Error CheckPrivate(const std::string& path, const struct stat& st, bool folder) {
  const std::string what =
      folder ? "Der Ordner " + path + " der Schlüsseldatei" : "Die Schlüsseldatei " + path;
  const std::string consequence =
      folder ? "mit der Schlüsseldatei darin werden keine Passwörter geschützt oder geöffnet"
             : "mit ihr werden keine Passwörter geschützt oder geöffnet";
  if (st.st_uid != ::geteuid()) {
    return Errorf("{} gehört nicht diesem Benutzer (Besitzer-Nummer {}): {}", what, st.st_uid,
                  consequence);
  }
  const mode_t others = folder ? (S_IRWXG | S_IRWXO) & ~(S_IXGRP | S_IXOTH) : S_IRWXG | S_IRWXO;
  if ((st.st_mode & others) != 0) {
    return Errorf(
        "{} ist für andere lesbar oder beschreibbar (Modus {:04o}): {}; bitte mit "
        "chmod {} nur dem Benutzer erlauben",
        what, st.st_mode & 07777, consequence, folder ? "700" : "600");
  }
  return Error();
}

enum class ReadResult { kRead, kMissing, kFailed };

ReadResult ReadKey(const std::string& path, unsigned char* key, Error& err, Failure& failure) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return ReadResult::kMissing;
    const int open_errno = errno;
    struct stat link {};
    if (open_errno == ELOOP && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      // Whoever can point the link elsewhere decides which key opens the passwords.
      err = Errorf(
          "Die Schlüsseldatei {} ist ein symbolischer Verweis: mit ihr werden keine Passwörter "
          "geschützt oder geöffnet; bitte durch die Datei selbst ersetzen",
          path);
      failure = Failure::kUnsafeKey;
      return ReadResult::kFailed;
    }
    err = SysError("open key file", path, open_errno);
    return ReadResult::kFailed;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    err = Errorf("secret: key file {} is damaged", path);
    return ReadResult::kFailed;
  }
  if (Error unsafe = CheckPrivate(path, st, false)) {
    ::close(fd);
    err = unsafe;
    failure = Failure::kUnsafeKey;
    return ReadResult::kFailed;
  }
  if (st.st_size != static_cast<off_t>(kKeySize)) {
    ::close(fd);
    err = Errorf("secret: key file {} is damaged", path);
    return ReadResult::kFailed;
  }
  std::size_t got = 0;
  while (got < kKeySize) {
    const ssize_t n = ::read(fd, key + got, kKeySize - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      sodium_memzero(key, kKeySize);
      err = Errorf("secret: key file {} is damaged", path);
      return ReadResult::kFailed;
    }
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return ReadResult::kRead;
}

// Writes a fresh key with the durable writer, which never replaces: when another process
// was first, that process's key is the one to use.
enum class CreateResult { kCreated, kExists, kFailed };

CreateResult CreateKey(const std::string& path, unsigned char* key, Error& err) {
  randombytes_buf(key, kKeySize);
  atomic_file::Options options;
  options.create_mode = 0600;
  options.follow_link = false;
  options.replace = false;
  const atomic_file::Outcome out = atomic_file::Write(
      path, std::string_view(reinterpret_cast<const char*>(key), kKeySize), options);
  if (out.error) {
    err = Errorf("{} key file {}: {}", out.step == atomic_file::Step::kWrite ? "write" : "create",
                 path, out.code.message());
    return CreateResult::kFailed;
  }
  return out.existed ? CreateResult::kExists : CreateResult::kCreated;
}

// Runs use with the key of the current key file, read once and then kept in locked memory;
// with create, a missing key file is made. The key never leaves the locked buffer.
template <typename Use>
Error WithKey(bool create, Failure& failure, Use use) {
  failure = Failure::kOther;
  if (sodium_init() < 0) return Error("secret: libsodium cannot be initialised");
  KeyState& state = State();
  std::lock_guard<std::mutex> lock(state.mu);
  std::string path = state.override_path;
  if (path.empty()) {
    auto [per_user, err] = PerUserKeyPath();
    if (err) return err;
    path = std::move(per_user);
  }
  if (state.key == nullptr) {
    state.key = static_cast<unsigned char*>(sodium_malloc(kKeySize));
    if (state.key == nullptr) return Error("secret: no locked memory for the key");
  }
  if (!(state.loaded && state.loaded_path == path)) {
    state.loaded = false;
    struct stat folder {};
    const std::string folder_path = FolderOf(path);
    bool have_folder = ::stat(folder_path.c_str(), &folder) == 0;
    if (!have_folder && create) {
      if (Error folders = MakeFolders(path)) return folders;
      have_folder = ::stat(folder_path.c_str(), &folder) == 0;
    }
    if (!have_folder) return Errorf("secret: no key file {}", path);
    if (Error unsafe = CheckPrivate(folder_path, folder, true)) {
      failure = Failure::kUnsafeKey;
      return unsafe;
    }
    bool done = false;
    for (int attempt = 0; attempt < 3 && !done; ++attempt) {
      Error err;
      const ReadResult read = ReadKey(path, state.key, err, failure);
      if (read == ReadResult::kFailed) return err;
      if (read == ReadResult::kRead) {
        done = true;
      } else if (!create) {
        return Errorf("secret: no key file {}", path);
      } else {
        const CreateResult made = CreateKey(path, state.key, err);
        if (made == CreateResult::kFailed) return err;
        done = made == CreateResult::kCreated;  // else another process was first: read its key
      }
    }
    if (!done) return Errorf("secret: key file {} cannot be read", path);
    state.loaded_path = path;
    state.loaded = true;
  }
  failure = Failure::kNone;
  return use(static_cast<const unsigned char*>(state.key));
}

}  // namespace

bool KeyMissing() {
  std::string path;
  {
    KeyState& state = State();
    std::lock_guard<std::mutex> lock(state.mu);
    path = state.override_path;
  }
  if (path.empty()) {
    auto [per_user, err] = PerUserKeyPath();
    if (err) return false;
    path = std::move(per_user);
  }
  struct stat st {};
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

void SetKeyFileForTesting(const std::string& path) {
  KeyState& state = State();
  std::lock_guard<std::mutex> lock(state.mu);
  state.override_path = path;
  if (state.key != nullptr) sodium_memzero(state.key, kKeySize);
  state.loaded = false;
  state.loaded_path.clear();
}

void Wipe(std::string& plain) {
  if (!plain.empty()) sodium_memzero(plain.data(), plain.size());
  plain.clear();
}

Error KeepOutOfCoreDumps() {
  const rlimit none{0, 0};
  if (::setrlimit(RLIMIT_CORE, &none) != 0) {
    return Errorf("secret: core size limit cannot be set: {}", files::LastSystemErrorText());
  }
#ifdef __linux__
  // Also stops core files handed to a pipe (core_pattern "|..."), which ignore the limit.
  if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
    return Errorf("secret: process cannot be made non-dumpable: {}", files::LastSystemErrorText());
  }
#endif
  return Error();
}

namespace detail {

Result<std::string> Seal(std::string_view plain, std::string_view associated, Failure& failure) {
  constexpr std::size_t kNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
  std::string out(kNonce + plain.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
  auto* nonce = reinterpret_cast<unsigned char*>(out.data());
  const Error err = WithKey(true, failure, [&](const unsigned char* key) {
    randombytes_buf(nonce, kNonce);
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        nonce + kNonce, nullptr, reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
        reinterpret_cast<const unsigned char*>(associated.data()), associated.size(), nullptr,
        nonce, key);
    return Error();
  });
  if (err) return {std::string(), err};
  return {std::move(out), Error()};
}

Result<std::string> Open(std::string_view sealed, std::string_view associated, bool bound,
                         Failure& failure) {
  const std::size_t nonce_size =
      bound ? crypto_aead_xchacha20poly1305_ietf_NPUBBYTES : crypto_secretbox_NONCEBYTES;
  const std::size_t tag_size =
      bound ? crypto_aead_xchacha20poly1305_ietf_ABYTES : crypto_secretbox_MACBYTES;
  if (sealed.size() < nonce_size + tag_size) {
    failure = Failure::kNoMatch;
    return {std::string(), Error("secret: protected value is damaged")};
  }
  const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data());
  const std::size_t cipher_len = sealed.size() - nonce_size;
  std::string plain(cipher_len - tag_size, '\0');
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  int rc = -1;
  const Error err = WithKey(false, failure, [&](const unsigned char* key) {
    rc = bound ? crypto_aead_xchacha20poly1305_ietf_decrypt(
                     out, nullptr, nullptr, nonce + nonce_size, cipher_len,
                     reinterpret_cast<const unsigned char*>(associated.data()), associated.size(),
                     nonce, key)
               : crypto_secretbox_open_easy(out, nonce + nonce_size, cipher_len, nonce, key);
    return Error();
  });
  if (err) return {std::string(), err};
  if (rc != 0) {
    failure = Failure::kNoMatch;
    Wipe(plain);
    return {std::string(),
            Error("secret: protected value is damaged, belongs to another entry or address, or "
                  "was protected by another user")};
  }
  return {std::move(plain), Error()};
}

}  // namespace detail
}  // namespace orvandel::secret
