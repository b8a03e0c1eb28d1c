// Raw key input on POSIX terminals: termios on standard input.
#include <termios.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/keys.h"

namespace orvandel::keys {

namespace {

// The terminal's mode before the outermost RawMode; nested RawModes share it.
struct Saved {
  termios mode{};
  int depth = 0;
};

Saved& State() {
  static Saved saved;
  return saved;
}

void RestoreTerminal() {
  if (State().depth > 0) ::tcsetattr(STDIN_FILENO, TCSANOW, &State().mode);
}

}  // namespace

RawMode::RawMode() {
  if (!console::Current().Interactive()) return;
  Saved& saved = State();
  if (saved.depth == 0) {
    termios mode{};
    if (::tcgetattr(STDIN_FILENO, &mode) != 0) return;
    saved.mode = mode;
    // No echo and no line editing: the prompt draws every byte itself. ISIG off so that
    // Ctrl+C arrives as a key and the prompt can answer "^C" instead of dying with the
    // terminal left raw. ICRNL/IXON off so Enter is CR and Ctrl+S/Ctrl+Q reach us. Output
    // processing stays on, so "\n" still starts a new line at the left edge.
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
    mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IXON);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0) return;
    // console::Exit puts the terminal back even if it runs while a prompt is open.
    console::SetRestoreHook(RestoreTerminal);
  }
  ++saved.depth;
  active_ = true;
}

RawMode::~RawMode() {
  if (!active_) return;
  Saved& saved = State();
  if (saved.depth == 1) {
    RestoreTerminal();
    console::SetRestoreHook(nullptr);
  }
  --saved.depth;
}

}  // namespace orvandel::keys
