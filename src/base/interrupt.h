// Ctrl+C during a long run of the command line: the first one is only noted, so that the
// work in hand ends cleanly and what was done is still reported; a second one ends the
// program at once, as Ctrl+C always does. The platform sources (interrupt_posix.cpp,
// interrupt_windows.cpp) catch the signal or the console's event.
#pragma once

#include <string>

namespace orvandel::interrupt {

/// While one lives, Ctrl+C (SIGINT on POSIX; the console's Ctrl+C and Ctrl+Break on
/// Windows) prints the notice on standard error and sets Requested() instead of ending the
/// program; the second Ctrl+C ends it. A Ctrl+C the program was started to ignore stays
/// ignored. One at a time.
class Noted {
 public:
  explicit Noted(std::string notice);
  ~Noted();
  Noted(const Noted&) = delete;
  Noted& operator=(const Noted&) = delete;
};

/// While one lives beside a Noted, Ctrl+C also ends a read of standard input that waits at a
/// terminal: the read fails, and the caller asks Requested() why. Without it such a read
/// goes on waiting after the first Ctrl+C.
class EndsReading {
 public:
  EndsReading();
  ~EndsReading();
  EndsReading(const EndsReading&) = delete;
  EndsReading& operator=(const EndsReading&) = delete;
};

/// Whether Ctrl+C was pressed since the last Noted began.
bool Requested();

namespace detail {
/// Notes a Ctrl+C; whether one was noted before. Async-signal-safe.
bool Note();
/// Forgets any Ctrl+C noted and keeps the notice for the handler.
void Begin(std::string notice);
/// The notice the handler prints (stable while a Noted lives).
const std::string& Notice();
}  // namespace detail

}  // namespace orvandel::interrupt
