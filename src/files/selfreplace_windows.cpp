#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <mutex>

#include "base/wide_text_windows.h"
#include "files/selfreplace.h"
#include "files/system_error.h"

namespace orvandel::selfreplace {

namespace {

std::string Reason(DWORD code = GetLastError()) {
  return files::SystemErrorText(static_cast<int>(code));
}

// Windows keeps no permission bits to copy: the new file gets the folder's access rules.
Error WriteExecutable(const std::string& path, std::string_view bytes, const std::string&) {
  return WriteDownload(path, bytes, 0644);
}

Error Rename(const std::string& from, const std::string& to) {
  // Renaming the file of a running program is allowed on Windows; deleting it is not.
  if (!MoveFileExW(wide::FromUtf8(from).c_str(), wide::FromUtf8(to).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return Errorf("Umbenennen von {} nach {} fehlgeschlagen: {}", from, to, Reason());
  }
  return Error();
}

Error Remove(const std::string& path) {
  if (!DeleteFileW(wide::FromUtf8(path).c_str())) {
    return Errorf("Datei {} kann nicht gelöscht werden: {}", path, Reason());
  }
  return Error();
}

Error Hide(const std::string& path) {
  if (!SetFileAttributesW(wide::FromUtf8(path).c_str(), FILE_ATTRIBUTE_HIDDEN)) {
    return Errorf("Datei {} kann nicht versteckt werden: {}", path, Reason());
  }
  return Error();
}

}  // namespace

std::string_view ExecutableFormat() { return "PE"; }

FileOps SystemFileOps() { return FileOps{WriteExecutable, Rename, Remove, Hide, nullptr}; }

std::pair<std::string, Error> ExecutablePath() {
  static std::once_flag once;
  static std::string path;
  static Error error;
  std::call_once(once, [] {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
      const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
      if (n == 0) {
        error = Errorf("Pfad des laufenden Programms nicht lesbar: {}", Reason());
        return;
      }
      if (n < buffer.size()) {
        path = wide::ToUtf8(buffer.data(), static_cast<int>(n));
        return;
      }
      buffer.resize(buffer.size() * 2);  // the path was cut at the buffer's end
    }
  });
  return {path, error};
}

}  // namespace orvandel::selfreplace
