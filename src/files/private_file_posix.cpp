/*
 * Creates a file for its owner alone and flushes it to disk. The file is opened exclusively and
 * its mode is set before the first byte is written. A failure after the open closes the file and
 * removes it again.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/private_file.h"
#include "files/system_error.h"

namespace orvandel::private_file {

Error CreateNew(const std::string& path, std::string_view bytes) {
  // O_EXCL: an existing file (or a link planted in its place) is never written through.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST)
      return Errorf("Datei {} existiert bereits; sie wird nicht überschrieben", path);
    return Errorf("Datei {} kann nicht erstellt werden: {}", path, files::LastSystemErrorText());
  }
  // The reason is taken first, because close() and unlink() may change errno.
  auto fail = [&] {
    const std::string reason = files::LastSystemErrorText();
    ::close(fd);
    ::unlink(path.c_str());
    return Errorf("Datei {} kann nicht geschrieben werden: {}", path, reason);
  };
  // The umask can take bits away from the mode given to open(): 0277 would leave 0400.
  if (::fchmod(fd, 0600) != 0) return fail();
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail();
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return fail();
  // The lambda is not used here, since it would close the descriptor a second time.
  if (::close(fd) != 0) {
    const std::string reason = files::LastSystemErrorText();
    ::unlink(path.c_str());
    return Errorf("Datei {} kann nicht geschrieben werden: {}", path, reason);
  }
  return Error();
}

}  // namespace orvandel::private_file
