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

// With processed input off, the console delivers Ctrl+C as a key. A console that raises it
// as an event all the same (Wine's, on a terminal whose driver turns the key into an
// interrupt) has it answered the same way: the event becomes the key, for the prompt to read.
BOOL WINAPI CtrlCAsKey(DWORD type) {
  if (type != CTRL_C_EVENT) return FALSE;
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = TRUE;
  record.Event.KeyEvent.wRepeatCount = 1;
  record.Event.KeyEvent.wVirtualKeyCode = 'C';
  record.Event.KeyEvent.uChar.UnicodeChar = 0x03;
  record.Event.KeyEvent.dwControlKeyState = LEFT_CTRL_PRESSED;
  DWORD written = 0;
  WriteConsoleInputW(State().input, &record, 1, &written);
  return TRUE;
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
  SetConsoleCtrlHandler(CtrlCAsKey, TRUE);
  console::SetRestoreHook(RestoreConsole);
  return true;
}

void LeaveRaw() {
  RestoreConsole();
  SetConsoleCtrlHandler(CtrlCAsKey, FALSE);
  console::SetRestoreHook(nullptr);
}

}  // namespace os

}  // namespace orvandel::keys
