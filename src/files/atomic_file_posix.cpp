#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "files/atomic_file.h"
#include "files/system_error.h"

namespace orvandel::atomic_file {

namespace {

Outcome Failed(Step step, std::string_view what, const std::string& path, int err) {
  return {Errorf("{} {}: {}", what, path, files::SystemErrorText(err)), step,
          std::error_code(err, std::generic_category()), false};
}

Outcome Existed(int err) {
  return {Error(), Step::kCreate, std::error_code(err, std::generic_category()), true};
}

std::string FolderOf(const std::string& path) {
  const auto last = path.rfind('/');
  if (last == std::string::npos) return ".";
  return last == 0 ? "/" : path.substr(0, last);
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// A new file beside the target under a unique name; 0, or the system's error.
int NamedTemp(const std::string& folder, const std::string& base, mode_t mode, std::string& temp,
              int& fd) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = folder + "/." + base + ".tmp-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter.fetch_add(1));
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) return 0;
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// Gives the anonymous file open as fd a unique name beside the target (through /proc, which
// links it without privileges); 0, or the system's error.
int NameAnonymous(int fd, const std::string& folder, const std::string& base, std::string& temp) {
  static std::atomic<unsigned> counter{0};
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = folder + "/." + base + ".tmp-" + std::to_string(::getpid()) + "-n" +
           std::to_string(counter.fetch_add(1));
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != EEXIST) {
      temp.clear();
      return errno;
    }
  }
  temp.clear();
  return EEXIST;
}

}  // namespace

struct Growing::Temp {
  std::string target;
  std::string folder;
  std::string temp;
  Options options;
  bool exists = false;
  struct stat st {};
  int fd = -1;
  int err = 0;       // the first failed write
  std::string base;  // of the target, for the name an anonymous file gets at Commit
};

Growing::Growing(const std::string& path, const Options& options) {
  std::string target = path;
  struct stat link_st {};
  const bool is_link = ::lstat(path.c_str(), &link_st) == 0 && S_ISLNK(link_st.st_mode);
  if (is_link && options.follow_link) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
      started_ = Failed(Step::kCreate, "resolve", path, errno);
      return;
    }
    target = resolved;
    std::free(resolved);
  }

  struct stat st {};
  const bool exists = is_link && !options.follow_link ? false : ::stat(target.c_str(), &st) == 0;
  if (!options.replace && (exists || is_link)) {
    started_ = Existed(EEXIST);
    return;
  }
  if (exists) {
    if (!S_ISREG(st.st_mode)) {
      started_ = Failed(Step::kCreate, "write", target, EISDIR);
      return;
    }
    if (::access(target.c_str(), W_OK) != 0) {
      started_ = Failed(Step::kCreate, "write", target, errno);
      return;
    }
  }

  const std::string folder = FolderOf(target);
  const std::string base =
      target.substr(target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1);
  const mode_t mode = exists ? 0600 : static_cast<mode_t>(options.create_mode);
#ifdef O_TMPFILE
  // A file without a name until Commit: a process that ends before (killed, a second
  // Ctrl+C) leaves nothing behind. Not every file system has them; then a named one.
  if (const int anonymous = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
      anonymous >= 0) {
    temp_ = new Temp{target, folder, {}, options, exists, st, anonymous, 0, base};
    return;
  }
#endif
  std::string temp;
  int fd = -1;
  if (const int err = NamedTemp(folder, base, mode, temp, fd)) {
    started_ = Failed(Step::kCreate, "create", temp, err);
    return;
  }
  temp_ = new Temp{target, folder, temp, options, exists, st, fd, 0, base};
}

Growing::~Growing() {
  if (temp_ == nullptr) return;
  if (temp_->fd >= 0) ::close(temp_->fd);
  if (!temp_->temp.empty()) ::unlink(temp_->temp.c_str());
  delete temp_;
}

void Growing::Append(std::string_view data) {
  if (temp_ == nullptr || temp_->err != 0) return;
  std::size_t put = 0;
  while (put < data.size()) {
    const ssize_t n = ::write(temp_->fd, data.data() + put, data.size() - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      temp_->err = n < 0 ? errno : EIO;
      return;
    }
    put += static_cast<std::size_t>(n);
  }
}

Outcome Growing::Commit() {
  if (temp_ == nullptr) return started_;
  Temp& t = *temp_;
  int err = t.err;
  const int fd = t.fd;
  t.fd = -1;
  if (err == 0 && t.options.exact_mode && ::fchmod(fd, t.options.create_mode) != 0) err = errno;
  if (err == 0 && !t.options.exact_mode && t.exists && ::fchmod(fd, t.st.st_mode & 07777) != 0) {
    err = errno;
  }
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (err == 0 && t.temp.empty()) err = NameAnonymous(fd, t.folder, t.base, t.temp);
  if (::close(fd) != 0 && err == 0) err = errno;
  Outcome out;
  if (err != 0) {
    out = Failed(Step::kWrite, "write", t.target, err);
  } else if (t.options.replace) {
    if (::rename(t.temp.c_str(), t.target.c_str()) != 0) {
      out = Failed(Step::kCreate, "write", t.target, errno);
    } else {
      t.temp.clear();
    }
  } else {
    // link() never replaces: when another process put a file there first, that one stays.
    if (::link(t.temp.c_str(), t.target.c_str()) != 0) {
      err = errno;
      out = err == EEXIST ? Existed(err) : Failed(Step::kCreate, "write", t.target, err);
    }
  }
  if (!out.error && !out.existed) SyncFolder(t.folder);
  if (!t.temp.empty()) ::unlink(t.temp.c_str());
  delete temp_;
  temp_ = nullptr;
  started_ = out;
  return out;
}

}  // namespace orvandel::atomic_file
