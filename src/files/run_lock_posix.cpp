/*
 * Takes the lock with a non-blocking flock and drops it by closing the file. The descriptor goes
 * into the object before the attempt, so Release closes it whatever the outcome. A new object
 * starts as kFailed, so the error paths set only the message.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "files/run_lock.h"
#include "files/system_error.h"

namespace orvandel::files {

RunLock RunLock::Take(const std::string& path) {
  RunLock lock;
  // O_CLOEXEC keeps a program started with exec from inheriting the descriptor and with it the
  // lock.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    lock.error_ = Errorf("{}: {}", path, LastSystemErrorText());
    return lock;
  }
  lock.handle_ = fd;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    lock.state_ = State::kHeld;
    return lock;
  }
  const int code = errno;
  if (code == EWOULDBLOCK) {
    lock.state_ = State::kTakenByAnother;
  } else {
    lock.error_ = Errorf("{}: {}", path, SystemErrorText(code));
  }
  return lock;
}

void RunLock::Release() {
  if (handle_ < 0) return;
  // Closing the file drops the lock.
  close(static_cast<int>(handle_));
  handle_ = -1;
}

}  // namespace orvandel::files
