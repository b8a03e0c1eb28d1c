/*
 * Keeps the process-wide choice of console and ends the program through it. Output written to
 * Console::Out passes a LineTracker, which records the text of the current line before handing it
 * to the real stream's buffer. Current falls back to the standard streams while no ScopedConsole
 * has set the shared pointer.
 */
#include "base/console.h"

#include <cstdlib>
#include <iostream>
#include <utility>

namespace orvandel::console {

namespace {
Console& StandardConsole() {
  static Console standard(std::cin, std::cout, std::cerr, IsTerminal(0), true);
  return standard;
}
Console* current = nullptr;
// The hook and the handler are function-local statics, made on first use, so another file's static
// initialiser may register one early.
std::function<void()>& RestoreHook() {
  static std::function<void()> hook;
  return hook;
}
std::function<void(int)>& ExitHandler() {
  static std::function<void(int)> handler;
  return handler;
}
}  // namespace

// A line longer than this is forgotten: no prompt starts after that much text.
constexpr std::size_t kLineMemory = 1 << 16;

// Text without a line end extends the remembered line, otherwise only what follows the last one
// counts: "ab\ncd" leaves "cd", then "ef" makes it "cdef".
void LineTracker::Remember(std::string_view text) {
  const std::size_t end = text.find_last_of("\r\n");
  if (end != std::string_view::npos) {
    line_.assign(text.substr(end + 1));
  } else {
    line_.append(text);
  }
  if (line_.size() > kLineMemory) line_.clear();
}

LineTracker::int_type LineTracker::overflow(int_type c) {
  // An eof argument carries no character; not_eof reports success, since eof as the result would
  // mean failure.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  Remember(std::string_view(&ch, 1));
  return sink_->sputc(ch);
}

std::streamsize LineTracker::xsputn(const char* s, std::streamsize n) {
  Remember(std::string_view(s, static_cast<std::size_t>(n)));
  return sink_->sputn(s, n);
}

int LineTracker::sync() { return sink_->pubsync(); }

Console::Console(std::istream& in, std::ostream& out, std::ostream& err, bool interactive,
                 bool measured)
    : in_(&in),
      tracker_(std::make_unique<LineTracker>(out.rdbuf())),
      out_(std::make_unique<std::ostream>(tracker_.get())),
      err_(&err),
      interactive_(interactive),
      measured_(measured) {}

std::size_t Console::Columns() const {
  if (columns_ > 0) return columns_;
  return measured_ ? TerminalColumns() : 0;
}

Console& Current() { return current ? *current : StandardConsole(); }

ScopedConsole::ScopedConsole(std::istream& in, std::ostream& out, std::ostream& err)
    : previous_(current), own_(in, out, err, false) {
  current = &own_;
}

ScopedConsole::~ScopedConsole() { current = previous_; }

void SetRestoreHook(std::function<void()> hook) { RestoreHook() = std::move(hook); }

void SetExitHandler(std::function<void(int)> handler) { ExitHandler() = std::move(handler); }

void Exit(int status) {
  Current().Out().flush();
  Current().Err().flush();
  // The terminal is restored before the handler runs, since that may throw and never come back. A
  // handler that returns falls through to std::exit.
  if (RestoreHook()) RestoreHook()();
  if (ExitHandler()) ExitHandler()(status);
  std::exit(status);
}

}  // namespace orvandel::console
