/*
 * Writes a file on Windows through a temporary one next to the target, which is moved into place
 * at the end. The target's attributes are checked first; then the temporary file is filled,
 * flushed and closed, and it is deleted when writing or moving failed. Of the options, only
 * replace has an effect here.
 */
#include <windows.h>

#include <atomic>
#include <string>

#include "base/wide_text_windows.h"
#include "files/atomic_file.h"
#include "files/system_error.h"

namespace orvandel::atomic_file {

namespace {

// The default code is read at each call, so a caller that passes none must call this before
// another system call changes the last error.
Outcome Failed(Step step, std::string_view what, const std::string& path,
               unsigned long code = GetLastError()) {
  return {Errorf("{} {}: {}", what, path, files::SystemErrorText(static_cast<int>(code))), step,
          std::error_code(static_cast<int>(code), std::system_category()), false};
}

}  // namespace

// Links are not followed here: a link at the path is replaced by the new file.
Outcome Write(const std::string& path, std::string_view data, const Options& options) {
  const std::wstring target = wide::FromUtf8(path);
  const DWORD attrs = GetFileAttributesW(target.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES) {
    // This comes before the folder check, so with replace off a folder at the path also counts as
    // existing.
    if (!options.replace) {
      return {Error(), Step::kCreate, std::error_code(ERROR_FILE_EXISTS, std::system_category()),
              true};
    }
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) {
      return Failed(Step::kCreate, "write", path, ERROR_DIRECTORY);
    }
    if (attrs & FILE_ATTRIBUTE_READONLY)
      return Failed(Step::kCreate, "write", path, ERROR_ACCESS_DENIED);
  }

  static std::atomic<unsigned> counter{0};
  std::wstring temp;
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
    temp = target + L".tmp-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(counter.fetch_add(1));
    h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
      return Failed(Step::kCreate, "create temporary file for", path);
    }
  }
  if (h == INVALID_HANDLE_VALUE) return Failed(Step::kCreate, "create temporary file for", path);

  bool ok = true;
  std::size_t put = 0;
  while (ok && put < data.size()) {
    // WriteFile takes a 32-bit length, so data goes in pieces of at most 1 GiB: 2.5 GiB is written
    // as 1, 1 and 0.5.
    const std::size_t chunk = data.size() - put > 1u << 30 ? 1u << 30 : data.size() - put;
    DWORD written = 0;
    ok = WriteFile(h, data.data() + put, static_cast<DWORD>(chunk), &written, nullptr) &&
         written > 0;
    put += written;
  }
  if (ok) ok = FlushFileBuffers(h) != 0;
  Outcome out = ok ? Outcome{} : Failed(Step::kWrite, "write", path);
  // The handle was opened without sharing, so it must be closed before the file can be moved or
  // deleted.
  CloseHandle(h);
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (options.replace ? MOVEFILE_REPLACE_EXISTING : 0);
  if (!out.error && !MoveFileExW(temp.c_str(), target.c_str(), flags)) {
    const DWORD code = GetLastError();
    // Another process may have created the target since the attributes were read; with replace off
    // that is reported as existed, not as an error.
    if (!options.replace && (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)) {
      out.existed = true;
      out.code = std::error_code(static_cast<int>(code), std::system_category());
    } else {
      out = Failed(Step::kCreate, "replace", path, code);
    }
  }
  if (out.error || out.existed) DeleteFileW(temp.c_str());
  return out;
}

}  // namespace orvandel::atomic_file
