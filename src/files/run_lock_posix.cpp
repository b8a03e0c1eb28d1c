#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "files/run_lock.h"
#include "files/system_error.h"

namespace orvandel::files {

namespace {

// flock belongs to the open file, not to a name: it holds whatever becomes of the names, and
// closing another descriptor of the same file (as reading the configuration does) keeps it.
RunLock::State Lock(int fd, const std::string& path, Error& error) {
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return RunLock::State::kHeld;
  const int code = errno;
  if (code == EWOULDBLOCK) return RunLock::State::kTakenByAnother;
  error = Errorf("{}: {}", path, SystemErrorText(code));
  return RunLock::State::kFailed;
}

}  // namespace

RunLock::Part RunLock::LockFile(const std::string& path) {
  Part part;
  // Read only: the lock needs no more, and the file may be the user's to write alone.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    part.error = Errorf("{}: {}", path, LastSystemErrorText());
    return part;
  }
  part.handle = fd;
  part.state = Lock(fd, path, part.error);
  return part;
}

RunLock::Part RunLock::LockLockFile(const std::string& path) {
  Part part;
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) {
    part.error = Errorf("{}: {}", path, LastSystemErrorText());
    return part;
  }
  part.handle = fd;
  part.state = Lock(fd, path, part.error);
  return part;
}

void RunLock::Close(std::intptr_t handle) {
  if (handle >= 0) close(static_cast<int>(handle));
}

}  // namespace orvandel::files
