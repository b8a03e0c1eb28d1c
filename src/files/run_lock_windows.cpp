#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fmt/format.h>

#include "base/wide_text_windows.h"
#include "files/run_lock.h"
#include "files/system_error.h"

namespace orvandel::files {

namespace {

RunLock::State Lock(HANDLE file, const std::string& path, Error& error) {
  OVERLAPPED at{};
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

// Windows' byte-range locks are mandatory, and a file held open cannot be replaced: a lock held
// on the configuration would stop the menu from saving it while a run works. So the file is
// only asked who it is (its volume and its number there, the same for every name of it), and
// the lock is a named object of the system by that identity, in the namespace every session
// shares (a nightly task runs in a session of its own). The object lives as long as a process
// holds it; the system closes it when the process ends. Another user's object of that name
// cannot be opened: another run holds it too.
RunLock::Part RunLock::LockFile(const std::string& path) {
  Part part;
  const std::wstring wpath = wide::FromUtf8(path);
  // Attributes only: no reader, editor or replacement of the file is hindered.
  HANDLE file = CreateFileW(wpath.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    part.error = Errorf("{}: {}", path, LastSystemErrorText());
    return part;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = GetFileInformationByHandle(file, &info) != 0;
  const DWORD info_code = GetLastError();
  CloseHandle(file);
  if (!known) {
    part.error = Errorf("{}: {}", path, SystemErrorText(static_cast<int>(info_code)));
    return part;
  }
  const std::wstring name = wide::FromUtf8(fmt::format("Global\\Orvandel-Lauf-{:08X}-{:08X}{:08X}",
                                                       info.dwVolumeSerialNumber,
                                                       info.nFileIndexHigh, info.nFileIndexLow));
  HANDLE object = CreateMutexW(nullptr, FALSE, name.c_str());
  const DWORD code = GetLastError();
  if (object == nullptr) {
    if (code == ERROR_ACCESS_DENIED) {
      part.state = State::kTakenByAnother;
    } else {
      part.error = Errorf("{}: {}", path, SystemErrorText(static_cast<int>(code)));
    }
    return part;
  }
  part.handle = reinterpret_cast<std::intptr_t>(object);
  part.state = code == ERROR_ALREADY_EXISTS ? State::kTakenByAnother : State::kHeld;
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
  part.state = Lock(file, path, part.error);
  return part;
}

void RunLock::Close(std::intptr_t handle) {
  if (handle != -1) CloseHandle(reinterpret_cast<HANDLE>(handle));
}

}  // namespace orvandel::files
