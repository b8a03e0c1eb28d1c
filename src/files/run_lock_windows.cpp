/*
 * Takes the lock with LockFileEx and drops it by closing the handle. The handle is stored before
 * the attempt, so Release closes it after a refused lock as well.
 */
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "base/wide_text_windows.h"
#include "files/run_lock.h"
#include "files/system_error.h"

namespace orvandel::files {

RunLock RunLock::Take(const std::string& path) {
  RunLock lock;
  const std::wstring wpath = wide::FromUtf8(path);
  // Sharing is allowed so that a second process can open the file and learn from LockFileEx that
  // the lock is taken, instead of failing here.
  HANDLE file = CreateFileW(wpath.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    lock.error_ = Errorf("{}: {}", path, LastSystemErrorText());
    return lock;
  }
  lock.handle_ = reinterpret_cast<std::intptr_t>(file);
  // The zeroed structure means offset 0, where one byte is locked. A locked range may lie past the
  // end, so the file can stay empty.
  OVERLAPPED at{};
  if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    lock.state_ = State::kHeld;
    return lock;
  }
  const DWORD code = GetLastError();
  if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) {
    lock.state_ = State::kTakenByAnother;
  } else {
    lock.error_ = Errorf("{}: {}", path, SystemErrorText(static_cast<int>(code)));
  }
  return lock;
}

void RunLock::Release() {
  if (handle_ == -1) return;
  // Closing the handle drops the lock; so does the end of the process.
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
}

}  // namespace orvandel::files
