#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include "base/console.h"

namespace orvandel::console {

void Prepare() {
  // POSIX terminals interpret the colour sequences as they are; nothing to switch on. Keys
  // typed on a terminal are read unbuffered: whether a byte follows ESC is then asked of the
  // terminal, not hidden in the C library's buffer.
  if (IsTerminal(0)) std::setvbuf(stdin, nullptr, _IONBF, 0);
}

void Clear() {
  // Home the cursor, clear the screen and the scroll-back, as "cls" does on Windows.
  Current().Out() << "\x1b[H\x1b[2J\x1b[3J" << std::flush;
}

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

std::size_t TerminalColumns() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

}  // namespace orvandel::console
