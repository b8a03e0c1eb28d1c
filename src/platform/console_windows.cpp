#include <io.h>
#include <windows.h>

#include <cstdlib>

#include "platform/console.h"

namespace orvandel::console {

void Prepare() {
  // Colour sequences need virtual-terminal processing (0x0004) added to the output mode;
  // UTF-8 code pages make umlauts show and be typed correctly. Failures are ignored.
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  GetConsoleMode(out, &mode);
  SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
}

void Clear() {
  Current().Out().flush();
  // "cmd /c cls" with our standard output; an error (no cmd) is ignored.
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  wchar_t command[] = L"cmd /c cls";
  if (CreateProcessW(nullptr, command, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  }
}

bool IsTerminal(int fd) { return _isatty(fd) != 0; }

}  // namespace orvandel::console
