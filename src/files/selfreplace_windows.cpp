#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <mutex>

#include "base/wide_text_windows.h"
#include "files/selfreplace.h"

namespace orvandel::selfreplace {

namespace {

// The system's message for the last error, without its trailing line break.
std::string Reason(DWORD code = GetLastError()) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text =
      n ? wide::ToUtf8(buffer, static_cast<int>(n)) : "Fehler " + std::to_string(code);
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

// Windows keeps no permission bits to copy: the new file gets the folder's access rules.
Error WriteExecutable(const std::string& path, std::string_view bytes, const std::string&) {
  const std::wstring wpath = wide::FromUtf8(path);
  // CREATE_NEW: an existing file or link under this name is an error, nothing is followed.
  HANDLE file = CreateFileW(wpath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return Errorf("Datei {} kann nicht erstellt werden: {}", path, Reason());
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr)) {
      const std::string reason = Reason();
      CloseHandle(file);
      DeleteFileW(wpath.c_str());
      return Errorf("Datei {} kann nicht geschrieben werden: {}", path, reason);
    }
    done += written;
  }
  if (!FlushFileBuffers(file)) {
    const std::string reason = Reason();
    CloseHandle(file);
    DeleteFileW(wpath.c_str());
    return Errorf("Datei {} kann nicht geschrieben werden: {}", path, reason);
  }
  CloseHandle(file);
  return Error();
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
