// The console: every byte the program prints or reads goes through the current Console,
// so that tests can swap in string streams and check each byte in-process. The platform
// sources (console_posix.cpp, console_windows.cpp) prepare the terminal and clear it.
#pragma once

#include <functional>
#include <istream>
#include <ostream>

namespace orvandel::console {

/// Standard input, output and error of the program, replaceable in tests.
class Console {
 public:
  /// interactive: input is a terminal whose mode may be switched to raw key input.
  Console(std::istream& in, std::ostream& out, std::ostream& err, bool interactive);

  std::istream& In() const { return *in_; }
  std::ostream& Out() const { return *out_; }
  std::ostream& Err() const { return *err_; }
  /// True when input comes from a real terminal (raw mode possible).
  bool Interactive() const { return interactive_; }

 private:
  std::istream* in_;
  std::ostream* out_;
  std::ostream* err_;
  bool interactive_;
};

/// The process-wide console (standard streams unless a test replaced it).
Console& Current();

/// Replaces the current console for the lifetime of this object (tests).
class ScopedConsole {
 public:
  ScopedConsole(std::istream& in, std::ostream& out, std::ostream& err);
  ~ScopedConsole();
  ScopedConsole(const ScopedConsole&) = delete;
  ScopedConsole& operator=(const ScopedConsole&) = delete;

 private:
  Console* previous_;
  Console own_;
};

/// Prepares the console once before anything is printed: virtual-terminal processing and
/// UTF-8 code pages on Windows; nothing to do on POSIX terminals. Failures are ignored.
void Prepare();

/// Clears the console window (ANSI sequence on POSIX, "cmd /c cls" on Windows); errors ignored.
void Clear();

/// True when the given standard stream (0, 1, 2) is a terminal.
bool IsTerminal(int fd);

/// Registers a function that puts the terminal back into its normal mode; run by Exit.
void SetRestoreHook(std::function<void()> hook);

/// Ends the program with the exit status after flushing output and restoring the terminal.
/// Tests may replace the exit action with SetExitHandler.
[[noreturn]] void Exit(int status);

/// Replaces what Exit does after flushing (tests throw from here); empty restores std::exit.
void SetExitHandler(std::function<void(int)> handler);

}  // namespace orvandel::console
