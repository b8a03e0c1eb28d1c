/*
 * Creates a file with an owner-only access list and flushes it to disk. The list is handed to
 * CreateFileW, so the file has it from its first moment, and CREATE_NEW refuses a path that is
 * already taken. When writing or flushing fails, the file is closed and deleted, and the message
 * uses the error code saved before that.
 */
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// sddl.h needs the declarations of windows.h before it.
#include <sddl.h>

#include <algorithm>

#include "base/wide_text_windows.h"
#include "files/private_file.h"
#include "files/system_error.h"

namespace orvandel::private_file {

namespace {

std::string Reason(DWORD code) { return files::SystemErrorText(static_cast<int>(code)); }

}  // namespace

Error CreateNew(const std::string& path, std::string_view bytes) {
  // A protected access list that grants the owner alone full access.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;OW)", SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return Errorf("Datei {} kann nicht erstellt werden: {}", path, Reason(GetLastError()));
  }
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
  const std::wstring wpath = wide::FromUtf8(path);
  HANDLE file = CreateFileW(wpath.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  // Saved before LocalFree, which may change the last error. The descriptor is needed only until
  // CreateFileW returns, so it is freed on success and failure alike.
  const DWORD create_error = GetLastError();
  LocalFree(descriptor);
  if (file == INVALID_HANDLE_VALUE) {
    if (create_error == ERROR_FILE_EXISTS) {
      return Errorf("Datei {} existiert bereits; sie wird nicht überschrieben", path);
    }
    return Errorf("Datei {} kann nicht erstellt werden: {}", path, Reason(create_error));
  }
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    // The length is a 32-bit DWORD; the 1 GiB limit keeps the cast from cutting it, so 3 GiB takes
    // at least three calls.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    ok = WriteFile(file, bytes.data() + done, chunk, &written, nullptr) != 0;
    done += written;
  }
  ok = ok && FlushFileBuffers(file) != 0;
  const DWORD write_error = GetLastError();
  CloseHandle(file);
  if (!ok) {
    // Deleting has to wait for CloseHandle, as the file was opened without sharing.
    DeleteFileW(wpath.c_str());
    return Errorf("Datei {} kann nicht geschrieben werden: {}", path, Reason(write_error));
  }
  return Error();
}

}  // namespace orvandel::private_file
