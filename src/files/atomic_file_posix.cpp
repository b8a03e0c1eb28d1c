/*
 * Replaces or creates a file by way of a temporary one in the same folder. Write settles which
 * path is meant and turns away targets it will not replace, then fills, flushes and closes the
 * temporary file before renaming or linking it into place. The target is not touched before that
 * last step, so an earlier error needs only the temporary file removed. The atomic counter is
 * shared by all calls in the process and keeps their temporary names apart.
 */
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

}  // namespace

Outcome Write(const std::string& path, std::string_view data, const Options& options) {
  std::string target = path;
  struct stat link_st {};
  const bool is_link = ::lstat(path.c_str(), &link_st) == 0 && S_ISLNK(link_st.st_mode);
  if (is_link && options.follow_link) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return Failed(Step::kCreate, "resolve", path, errno);
    target = resolved;
    std::free(resolved);
  }

  struct stat st {};
  // A link that is itself to be replaced counts as not existing, so st stays zeroed and the new
  // file gets create_mode, not the mode of the link's target.
  const bool exists = is_link && !options.follow_link ? false : ::stat(target.c_str(), &st) == 0;
  if (!options.replace && (exists || is_link)) return Existed(EEXIST);
  if (exists) {
    if (!S_ISREG(st.st_mode)) return Failed(Step::kCreate, "write", target, EISDIR);
    // rename() needs write permission on the folder only, so without this check a read-only file
    // would be replaced.
    if (::access(target.c_str(), W_OK) != 0) return Failed(Step::kCreate, "write", target, errno);
  }

  const std::string folder = FolderOf(target);
  const std::string base =
      target.substr(target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1);
  static std::atomic<unsigned> counter{0};
  std::string temp;
  int fd = -1;
  // For target /srv/a.txt, process 42 and counter 7 the name is /srv/.a.txt.tmp-42-7. A name
  // already taken costs one attempt, and the counter moves on.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = folder + "/." + base + ".tmp-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter.fetch_add(1));
    // The copy for an existing file starts at 0600, so others cannot read it before fchmod sets
    // the final mode.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                exists ? 0600 : static_cast<mode_t>(options.create_mode));
    if (fd < 0 && errno != EEXIST) return Failed(Step::kCreate, "create", temp, errno);
  }
  if (fd < 0) return Failed(Step::kCreate, "create", temp, EEXIST);

  int err = 0;
  std::size_t put = 0;
  while (put < data.size()) {
    const ssize_t n = ::write(fd, data.data() + put, data.size() - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = n < 0 ? errno : EIO;
      break;
    }
    put += static_cast<std::size_t>(n);
  }
  if (err == 0 && options.exact_mode && ::fchmod(fd, options.create_mode) != 0) err = errno;
  // The mask drops the file type bits: 0100640 becomes 0640.
  if (err == 0 && !options.exact_mode && exists && ::fchmod(fd, st.st_mode & 07777) != 0) {
    err = errno;
  }
  // Flushing must come before the rename, or a crash could leave the target's name on content that
  // never reached the disk.
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  // The file is closed after an earlier error too, but that first error is the one kept.
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    return Failed(Step::kWrite, "write", target, err);
  }
  if (options.replace) {
    if (::rename(temp.c_str(), target.c_str()) != 0) err = errno;
  } else {
    // link() never replaces: when another process put a file there first, that one stays.
    if (::link(temp.c_str(), target.c_str()) != 0) err = errno;
    ::unlink(temp.c_str());
    if (err == EEXIST) return Existed(err);
  }
  if (err != 0) {
    ::unlink(temp.c_str());
    return Failed(Step::kCreate, "write", target, err);
  }
  SyncFolder(folder);
  return {};
}

}  // namespace orvandel::atomic_file
