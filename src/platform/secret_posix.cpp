// Protected secrets on POSIX: libsodium secretbox (XSalsa20-Poly1305) under a random key kept
// in a per-user key file. The folder comes from the account database, never from the
// environment: <home>/.config/orvandel/secret.key, folder mode 0700, file mode 0600.
#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/secret.h"

namespace orvandel::secret {

namespace {

constexpr std::size_t kKeySize = crypto_secretbox_KEYBYTES;
using Key = std::array<unsigned char, kKeySize>;

// The process-wide key cache, guarded by mu. The key counts only while loaded is true, and
// loaded_path names the file it came from, so that a changed path is not answered with the old
// key.
struct KeyState {
  std::mutex mu;
  std::string override_path;
  std::string loaded_path;
  Key key{};
  bool loaded = false;
};

KeyState& State() {
  static KeyState state;
  return state;
}

Error SysError(std::string_view what, const std::string& path, int err) {
  return Errorf("secret: {} {}: {}", what, path, std::strerror(err));
}

std::pair<std::string, Error> PerUserKeyPath() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may return -1 for no fixed limit; 16384 is then only a first size, since the loop
  // below doubles the buffer on ERANGE.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  int rc;
  while ((rc = ::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found)) == ERANGE) {
    buf.resize(buf.size() * 2);
  }
  // getpwuid_r returns 0 with a null result when the user has no entry, so rc alone does not prove
  // success.
  if (rc != 0 || found == nullptr || pw.pw_dir == nullptr || pw.pw_dir[0] == '\0') {
    return {std::string(), Error("secret: no home folder for the current user")};
  }
  std::string home = pw.pw_dir;
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  // A home of "/" becomes empty, which gives "/.config/..." rather than "//.config/...".
  if (home == "/") home.clear();
  return {home + "/.config/orvandel/secret.key", Error()};
}

// Creates the missing folders above the key file, each private to the user.
Error MakeFolders(const std::string& key_path) {
  const auto last = key_path.rfind('/');
  if (last == std::string::npos || last == 0) return Error();
  const std::string parent = key_path.substr(0, last);
  // Handles one folder at each slash and one at the end of the parent: for /a/b/secret.key first
  // /a, then /a/b. Starting at 1 skips the root.
  for (std::size_t pos = 1; pos <= parent.size(); ++pos) {
    if (pos != parent.size() && parent[pos] != '/') continue;
    const std::string folder = parent.substr(0, pos);
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return SysError("folder", folder, ENOTDIR);
      continue;
    }
    // EEXIST is accepted because another process may create the folder between the stat and this
    // call.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      return SysError("create folder", folder, errno);
    }
  }
  return Error();
}

enum class ReadResult { kRead, kMissing, kFailed };

// Reports a missing file as kMissing without setting err, so that LoadKey can decide whether to
// create one; kFailed comes with err set. O_NOFOLLOW makes a symbolic link in the file's place a
// failure, not a missing key.
ReadResult ReadKey(const std::string& path, Key& key, Error& err) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return ReadResult::kMissing;
    err = SysError("open key file", path, errno);
    return ReadResult::kFailed;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(kKeySize)) {
    ::close(fd);
    err = Errorf("secret: key file {} is damaged", path);
    return ReadResult::kFailed;
  }
  std::size_t got = 0;
  while (got < kKeySize) {
    const ssize_t n = ::read(fd, key.data() + got, kKeySize - got);
    if (n < 0 && errno == EINTR) continue;
    // Zero means that the file ended early although its size was right at the fstat, so a partly
    // filled key is never returned as read.
    if (n <= 0) {
      ::close(fd);
      err = Errorf("secret: key file {} is damaged", path);
      return ReadResult::kFailed;
    }
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return ReadResult::kRead;
}

// Syncing the file does not make its new directory entry durable; that takes an fsync of the
// folder. This is best effort: failures are ignored.
void SyncFolderOf(const std::string& path) {
  const auto last = path.rfind('/');
  const std::string folder =
      last == std::string::npos ? "." : (last == 0 ? "/" : path.substr(0, last));
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// Writes a fresh key beside the key file and links it into place: link() fails when another
// process was first, and then that process's key is the one to use.
enum class CreateResult { kCreated, kExists, kFailed };

// The key file's name appears only once the temporary file is complete and synced, so a reader
// does not meet a half-written key. rename() would not do here, as it replaces an existing file
// and with it the key that stored values depend on.
CreateResult CreateKey(const std::string& path, Key& key, Error& err) {
  randombytes_buf(key.data(), key.size());
  unsigned char tag[8];
  randombytes_buf(tag, sizeof tag);
  char hex[sizeof tag * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, tag, sizeof tag);
  const std::string temp = path + ".new-" + hex;
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    err = SysError("create key file", temp, errno);
    return CreateResult::kFailed;
  }
  std::size_t put = 0;
  int write_error = 0;
  while (put < kKeySize) {
    const ssize_t n = ::write(fd, key.data() + put, kKeySize - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      write_error = n < 0 ? errno : EIO;
      break;
    }
    put += static_cast<std::size_t>(n);
  }
  if (write_error == 0 && ::fsync(fd) != 0) write_error = errno;
  // close can report a late write error, but an earlier error is kept because it came first.
  if (::close(fd) != 0 && write_error == 0) write_error = errno;
  if (write_error != 0) {
    ::unlink(temp.c_str());
    err = SysError("write key file", temp, write_error);
    return CreateResult::kFailed;
  }
  const int linked = ::link(temp.c_str(), path.c_str());
  // Saved before the unlink, which may overwrite errno.
  const int link_error = errno;
  ::unlink(temp.c_str());
  if (linked != 0) {
    // The key argument now holds bytes that were never stored; LoadKey goes round again and
    // overwrites them from the file.
    if (link_error == EEXIST) return CreateResult::kExists;
    err = SysError("create key file", path, link_error);
    return CreateResult::kFailed;
  }
  SyncFolderOf(path);
  return CreateResult::kCreated;
}

// The key of the current key file, read once and then kept; with create, a missing key file
// is made.
std::pair<Key, Error> LoadKey(bool create) {
  // sodium_init returns 1 when the library is already initialised, so only a negative result is a
  // failure.
  if (sodium_init() < 0) return {Key{}, Error("secret: libsodium cannot be initialised")};
  KeyState& state = State();
  // Held through the file work as well, so threads of this process do not compete to create the
  // key.
  std::lock_guard<std::mutex> lock(state.mu);
  std::string path = state.override_path;
  if (path.empty()) {
    auto [per_user, err] = PerUserKeyPath();
    if (err) return {Key{}, err};
    path = std::move(per_user);
  }
  if (state.loaded && state.loaded_path == path) return {state.key, Error()};
  Key key{};
  // Normally one pass is enough. If the file is missing and another process links its key first,
  // the second pass reads that one; the bound ends the loop should the file keep vanishing.
  for (int attempt = 0; attempt < 3; ++attempt) {
    Error err;
    const ReadResult read = ReadKey(path, key, err);
    if (read == ReadResult::kFailed) return {Key{}, err};
    if (read == ReadResult::kMissing) {
      if (!create) return {Key{}, Errorf("secret: no key file {}", path)};
      if (Error folders = MakeFolders(path)) return {Key{}, folders};
      const CreateResult made = CreateKey(path, key, err);
      if (made == CreateResult::kFailed) return {Key{}, err};
      if (made == CreateResult::kExists) continue;  // another process was first: read its key
    }
    state.key = key;
    state.loaded_path = path;
    state.loaded = true;
    sodium_memzero(key.data(), key.size());
    return {state.key, Error()};
  }
  return {Key{}, Errorf("secret: key file {} cannot be read", path)};
}

}  // namespace

// Looks at the file, not at the cached key. Only ENOENT counts as missing: an unknown home folder
// or a refused access gives false, and because lstat does not follow links, a dangling link counts
// as present.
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
  // The cached key is dropped even when the path stays the same, so the next LoadKey reads the
  // file again.
  sodium_memzero(state.key.data(), state.key.size());
  state.loaded = false;
  state.loaded_path.clear();
}

namespace detail {

// The result is nonce, authentication tag and ciphertext in that order: 24 + 16 + 5 = 45 bytes for
// a 5-byte value. Open relies on this layout.
std::pair<std::string, Error> Seal(std::string_view plain) {
  auto [key, err] = LoadKey(true);
  if (err) return {std::string(), err};
  std::string out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
  auto* nonce = reinterpret_cast<unsigned char*>(out.data());
  // The key is used for many values, so each needs its own nonce; it is not secret and travels in
  // front of the ciphertext.
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                        key.data());
  sodium_memzero(key.data(), key.size());
  return {std::move(out), Error()};
}

std::pair<std::string, Error> Open(std::string_view sealed) {
  // Also keeps the two length subtractions below from wrapping around.
  if (sealed.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
    return {std::string(), Error("secret: protected value is damaged")};
  }
  // No key is created here, since a fresh one could not open a value sealed earlier.
  auto [key, err] = LoadKey(false);
  if (err) return {std::string(), err};
  const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data());
  const std::size_t cipher_len = sealed.size() - crypto_secretbox_NONCEBYTES;
  std::string plain(cipher_len - crypto_secretbox_MACBYTES, '\0');
  const int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                            nonce + crypto_secretbox_NONCEBYTES, cipher_len, nonce,
                                            key.data());
  sodium_memzero(key.data(), key.size());
  // The tag check fails alike for altered bytes and for a different key, hence the two causes in
  // one message.
  if (rc != 0) {
    return {std::string(),
            Error("secret: protected value is damaged or was protected by another user")};
  }
  return {std::move(plain), Error()};
}

}  // namespace detail
}  // namespace orvandel::secret
