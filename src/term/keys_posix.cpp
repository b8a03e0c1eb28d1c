// Raw key input on POSIX terminals: termios on standard input.
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <iostream>

#include "base/console.h"
#include "term/keys.h"

namespace orvandel::keys {

namespace {

// Signals that end the program while a prompt is open (kill, a closed terminal window, a
// quit key sent by another process). Ctrl+C is a key in raw mode, not a signal.
constexpr int kStopSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int kStopSignalCount = sizeof(kStopSignals) / sizeof(kStopSignals[0]);

// The terminal's mode before the outermost RawMode; nested RawModes share it. At namespace
// scope (no lazy initialisation) because the signal handler reads it.
struct Saved {
  termios mode{};
  int depth = 0;
  int cursor_fd = -1;  ///< the terminal the prompts draw on, -1: output is no terminal
  struct sigaction previous[kStopSignalCount] {};
};

Saved saved_state;

Saved& State() { return saved_state; }

void RestoreTerminal() {
  if (State().depth > 0) ::tcsetattr(STDIN_FILENO, TCSANOW, &State().mode);
}

// Shows the cursor the prompts hide while they run.
constexpr char kShowCursor[] = "\x1b[?25h";

// Puts the terminal back and shows the cursor, then lets the signal end the program as it
// would have. write, tcsetattr, sigaction and raise are async-signal-safe; the raised signal
// stays blocked until the handler returns and is then delivered with the default action.
extern "C" void StopOnSignal(int signal_number) {
  if (saved_state.cursor_fd >= 0) {
    [[maybe_unused]] const ssize_t ignored =
        ::write(saved_state.cursor_fd, kShowCursor, sizeof kShowCursor - 1);
  }
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_state.mode);
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  ::sigemptyset(&fallback.sa_mask);
  ::sigaction(signal_number, &fallback, nullptr);
  ::raise(signal_number);
}

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = StopOnSignal;
  ::sigemptyset(&action.sa_mask);
  for (int i = 0; i < kStopSignalCount; ++i) {
    ::sigaction(kStopSignals[i], nullptr, &State().previous[i]);
    // A signal the caller ignores (nohup) stays ignored.
    if (State().previous[i].sa_handler == SIG_IGN) continue;
    ::sigaction(kStopSignals[i], &action, nullptr);
  }
}

void ReleaseStopSignals() {
  for (int i = 0; i < kStopSignalCount; ++i) {
    if (State().previous[i].sa_handler == SIG_IGN) continue;
    ::sigaction(kStopSignals[i], &State().previous[i], nullptr);
  }
}

}  // namespace

bool InputWithin(std::istream& in, int timeout_ms) {
  if (in.rdbuf()->in_avail() > 0) return true;
  // Standard input of a terminal is read unbuffered (console::Prepare), so what the
  // terminal sent and the program has not read yet is still in the terminal's queue.
  if (&in != &std::cin || !console::Current().Interactive()) return true;
  pollfd ready{STDIN_FILENO, POLLIN, 0};
  return ::poll(&ready, 1, timeout_ms) != 0;
}

namespace os {

int& RawDepth() { return saved_state.depth; }

bool EnterRaw() {
  termios mode{};
  if (::tcgetattr(STDIN_FILENO, &mode) != 0) return false;
  saved_state.mode = mode;
  // No echo and no line editing: the prompt draws every byte itself. ISIG off so that
  // Ctrl+C arrives as a key and the prompt can answer "^C" instead of dying with the
  // terminal left raw. ICRNL/IXON off so Enter is CR and Ctrl+S/Ctrl+Q reach us. Output
  // processing stays on, so "\n" still starts a new line at the left edge.
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
  mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IXON);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0) return false;
  saved_state.cursor_fd = ::isatty(STDOUT_FILENO) == 1 ? STDOUT_FILENO : -1;
  CatchStopSignals();
  // console::Exit puts the terminal back even if it runs while a prompt is open.
  console::SetRestoreHook(RestoreTerminal);
  return true;
}

void LeaveRaw() {
  RestoreTerminal();
  ReleaseStopSignals();
  console::SetRestoreHook(nullptr);
}

}  // namespace os

}  // namespace orvandel::keys
