// Ctrl+C on Windows: the console calls the handlers of the program in a thread of their own.
#include <windows.h>

#include <string>
#include <utility>

#include "base/interrupt.h"

namespace orvandel::interrupt {

namespace {

// The first Ctrl+C (or Ctrl+Break) prints the notice and is taken; the second ends the
// program at once with the status the system's own handler gives it (not every console's
// handler does: Wine's ends with 0).
BOOL WINAPI OnControl(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
  if (detail::Note()) {
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
  }
  const std::string& notice = detail::Notice();
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), notice.data(), static_cast<DWORD>(notice.size()),
            &written, nullptr);
  return TRUE;
}

}  // namespace

Noted::Noted(std::string notice) {
  detail::Begin(std::move(notice));
  SetConsoleCtrlHandler(OnControl, TRUE);
}

Noted::~Noted() { SetConsoleCtrlHandler(OnControl, FALSE); }

// The console ends a read that waits for a line when Ctrl+C is pressed; nothing to set.
EndsReading::EndsReading() = default;

EndsReading::~EndsReading() = default;

}  // namespace orvandel::interrupt
