#include <unistd.h>

#include "base/console.h"

namespace orvandel::console {

void Prepare() {
  // POSIX terminals interpret the colour sequences as they are; nothing to switch on.
}

void Clear() {
  // Home the cursor, clear the screen and the scroll-back, as "cls" does on Windows.
  Current().Out() << "\x1b[H\x1b[2J\x1b[3J" << std::flush;
}

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

}  // namespace orvandel::console
