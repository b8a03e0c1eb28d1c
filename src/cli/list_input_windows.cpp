// Redirected standard input on Windows is in the C runtime's text mode: a byte 0x1A ends it
// and CR LF is folded. A list in UTF-16 holds such bytes inside its characters (U+041A, "К",
// is 1A 04): it would end early, or its characters would slip. A console is read through
// the console's own UTF-16 read (base/console_windows.cpp) and is left as it is.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "cli/options.h"

namespace orvandel::cli {

void ReadInputAsBytes() {
  DWORD mode = 0;
  if (GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode)) return;
  _setmode(_fileno(stdin), _O_BINARY);
}

}  // namespace orvandel::cli
