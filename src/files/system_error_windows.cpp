/*
 * Turns Windows error codes into one-line UTF-8 messages, falling back to "Fehler N" when
 * FormatMessageW finds no text.
 */
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "base/wide_text_windows.h"
#include "files/system_error.h"

namespace orvandel::files {

int LastSystemError() { return static_cast<int>(GetLastError()); }

std::string SystemErrorText(int code) {
  const DWORD value = static_cast<DWORD>(code);
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, value, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text =
      n ? wide::ToUtf8(buffer, static_cast<int>(n)) : "Fehler " + std::to_string(value);
  // FormatMessageW allocated this buffer itself, so LocalFree must release it, after the text was
  // copied; on failure it stays null.
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

std::string LastSystemErrorText() { return SystemErrorText(LastSystemError()); }

}  // namespace orvandel::files
