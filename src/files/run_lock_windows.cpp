#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "base/wide_text_windows.h"
#include "files/run_lock.h"
#include "files/system_error.h"

namespace orvandel::files {

namespace {

// Windows' byte-range locks are mandatory: a lock on the configuration's bytes would stop the
// program and the user's editor from reading it. The byte locked lies far beyond the end of
// any configuration, so the file stays readable and writable, and the lock still belongs to
// the file, not to the name it was opened by.
constexpr DWORD kLockedByteHigh = 0x40000000;  // at 2^62

RunLock::State Lock(HANDLE file, DWORD offset_high, const std::string& path, Error& error) {
  OVERLAPPED at{};
  at.OffsetHigh = offset_high;
  if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    return RunLock::State::kHeld;
  }
  const DWORD code = GetLastError();
  if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) {
    return RunLock::State::kTakenByAnother;
  }
  error = Errorf("{}: {}", path, SystemErrorText(static_cast<int>(code)));
  return RunLock::State::kFailed;
}

}  // namespace

RunLock::Part RunLock::LockFile(const std::string& path) {
  Part part;
  const std::wstring wpath = wide::FromUtf8(path);
  // Shared for everything, so that readers, editors and the menu's replacement of the file
  // open it as before.
  HANDLE file = CreateFileW(wpath.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    part.error = Errorf("{}: {}", path, LastSystemErrorText());
    return part;
  }
  part.handle = reinterpret_cast<std::intptr_t>(file);
  part.state = Lock(file, kLockedByteHigh, path, part.error);
  return part;
}

RunLock::Part RunLock::LockLockFile(const std::string& path) {
  Part part;
  const std::wstring wpath = wide::FromUtf8(path);
  // Not shared for deletion: while a run holds it, the lock file cannot be deleted or renamed.
  HANDLE file =
      CreateFileW(wpath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    part.error = Errorf("{}: {}", path, LastSystemErrorText());
    return part;
  }
  part.handle = reinterpret_cast<std::intptr_t>(file);
  part.state = Lock(file, 0, path, part.error);
  return part;
}

void RunLock::Close(std::intptr_t handle) {
  if (handle != -1) CloseHandle(reinterpret_cast<HANDLE>(handle));
}

}  // namespace orvandel::files
