// Raw key input on the Windows console: the console's input read (console_windows.cpp)
// turns key events into the same byte sequences as a POSIX terminal sends, so the portable
// parser reads them.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>  // stdin for _fileno
#include <iostream>

#include "base/console.h"
#include "term/keys.h"

namespace orvandel::keys {

namespace {

// The console's input mode and the C runtime's stdin mode before the outermost RawMode.
struct Saved {
  HANDLE input = INVALID_HANDLE_VALUE;
  DWORD mode = 0;
  int crt_mode = -1;
  int depth = 0;
};

Saved& State() {
  static Saved saved;
  return saved;
}

void RestoreConsole() {
  Saved& saved = State();
  if (saved.depth == 0) return;
  SetConsoleMode(saved.input, saved.mode);
  if (saved.crt_mode != -1) _setmode(_fileno(stdin), saved.crt_mode);
}

}  // namespace

bool InputWithin(std::istream& in, int /*timeout_ms*/) {
  if (in.rdbuf()->in_avail() > 0) return true;
  // The console's key events arrive as whole sequences (console_windows.cpp): an ESC with
  // nothing behind it in the buffer is the Esc key.
  return &in != &std::cin || !console::Current().Interactive();
}

namespace os {

int& RawDepth() { return State().depth; }

bool EnterRaw() {
  Saved& saved = State();
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) return false;
  // No line editing, no echo, and Ctrl+C as a byte (processed input off) rather than a
  // signal. Arrows need no virtual-terminal input (which older consoles refuse): the
  // input read translates their key events itself.
  const DWORD raw =
      mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
  if (!SetConsoleMode(input, raw)) return false;
  saved.input = input;
  saved.mode = mode;
  // In text mode the C runtime waits for the byte after a CR to see whether it is a
  // CRLF; Enter sends CR alone, which would then hang until the next key.
  saved.crt_mode = _setmode(_fileno(stdin), _O_BINARY);
  console::SetRestoreHook(RestoreConsole);
  return true;
}

void LeaveRaw() {
  RestoreConsole();
  console::SetRestoreHook(nullptr);
}

}  // namespace os

}  // namespace orvandel::keys
