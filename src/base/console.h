// The console: every byte the program prints or reads goes through the current Console,
// so that tests can swap in string streams and check each byte in-process. The platform
// sources (console_posix.cpp, console_windows.cpp) prepare the terminal and clear it.
#pragma once

#include <cstddef>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace orvandel::console {

/// Passes output on unchanged and remembers what was printed since the last line feed or
/// carriage return, so that a prompt knows the column it starts in.
class LineTracker : public std::streambuf {
 public:
  explicit LineTracker(std::streambuf* sink) : sink_(sink) {}
  /// The text of the current line (escape sequences included).
  std::string_view Line() const { return line_; }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  void Remember(std::string_view text);

  std::streambuf* sink_;
  std::string line_;
};

/// Standard input, output and error of the program, replaceable in tests.
class Console {
 public:
  /// interactive: input is a terminal whose mode may be switched to raw key input.
  /// measured: the width is asked from the terminal of the standard output.
  Console(std::istream& in, std::ostream& out, std::ostream& err, bool interactive,
          bool measured = false);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  std::istream& In() const { return *in_; }
  /// Output; every byte passes the line tracker on its way to the stream given.
  std::ostream& Out() const { return *out_; }
  std::ostream& Err() const { return *err_; }
  /// True when input comes from a real terminal (raw mode possible).
  bool Interactive() const { return interactive_; }
  /// Columns of the terminal the output goes to, read anew on every call (a window may be
  /// resized); 0 when unknown (not a terminal).
  std::size_t Columns() const;
  /// Fixes the width (tests); 0 goes back to asking the terminal, or to unknown.
  void SetColumns(std::size_t columns) { columns_ = columns; }
  /// What was printed on the current output line so far.
  std::string_view Line() const { return tracker_->Line(); }

 private:
  std::istream* in_;
  std::unique_ptr<LineTracker> tracker_;
  std::unique_ptr<std::ostream> out_;
  std::ostream* err_;
  bool interactive_;
  bool measured_;
  std::size_t columns_ = 0;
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
  /// Makes the console behave as a terminal of this many columns.
  void SetColumns(std::size_t columns) { own_.SetColumns(columns); }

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

/// Columns of the terminal window of the standard output; 0 when it is not a terminal.
std::size_t TerminalColumns();

/// Registers a function that puts the terminal back into its normal mode; run by Exit.
void SetRestoreHook(std::function<void()> hook);

/// Ends the program with the exit status after flushing output and restoring the terminal.
/// Tests may replace the exit action with SetExitHandler.
[[noreturn]] void Exit(int status);

/// Replaces what Exit does after flushing (tests throw from here); empty restores std::exit.
void SetExitHandler(std::function<void(int)> handler);

}  // namespace orvandel::console
