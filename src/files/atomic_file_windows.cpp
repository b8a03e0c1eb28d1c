#include <windows.h>

#include <atomic>
#include <string>

#include "base/wide_text_windows.h"
#include "files/atomic_file.h"

namespace orvandel::atomic_file {

namespace {

Error LastError(std::string_view what, const std::string& path) {
  return Errorf("{} {}: error {}", what, path, static_cast<unsigned long>(GetLastError()));
}

}  // namespace

Error Replace(const std::string& path, std::string_view data, unsigned /*create_mode*/) {
  const std::wstring target = wide::FromUtf8(path);
  const DWORD attrs = GetFileAttributesW(target.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES) {
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) return Errorf("write {}: is a folder", path);
    if (attrs & FILE_ATTRIBUTE_READONLY) return Errorf("write {}: file is read-only", path);
  }

  static std::atomic<unsigned> counter{0};
  std::wstring temp;
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
    temp = target + L".tmp-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(counter.fetch_add(1));
    h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                    nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
      return LastError("create temporary file for", path);
    }
  }
  if (h == INVALID_HANDLE_VALUE) return LastError("create temporary file for", path);

  bool ok = true;
  std::size_t put = 0;
  while (ok && put < data.size()) {
    const std::size_t chunk = data.size() - put > 1u << 30 ? 1u << 30 : data.size() - put;
    DWORD written = 0;
    ok = WriteFile(h, data.data() + put, static_cast<DWORD>(chunk), &written, nullptr) &&
         written > 0;
    put += written;
  }
  if (ok) ok = FlushFileBuffers(h) != 0;
  Error err = ok ? Error() : LastError("write", path);
  CloseHandle(h);
  if (!err && !MoveFileExW(temp.c_str(), target.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    err = LastError("replace", path);
  }
  if (err) DeleteFileW(temp.c_str());
  return err;
}

}  // namespace orvandel::atomic_file
