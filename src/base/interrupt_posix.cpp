// Ctrl+C on POSIX: the terminal sends SIGINT to the program.
#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <utility>

#include "base/interrupt.h"

namespace orvandel::interrupt {

namespace {

struct sigaction previous {};
// Read by the handler: set before it is installed.
const char* notice_data = nullptr;
std::size_t notice_size = 0;

// The first Ctrl+C prints the notice (write is async-signal-safe); the second restores the
// default action and raises the signal again, which stays blocked until the handler returns
// and then ends the program.
// The code the signal interrupted finds errno as it left it.
extern "C" void OnInterrupt(int signal_number) {
  const int saved_errno = errno;
  if (!detail::Note()) {
    [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, notice_data, notice_size);
    errno = saved_errno;
    return;
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  ::sigemptyset(&fallback.sa_mask);
  ::sigaction(signal_number, &fallback, nullptr);
  ::raise(signal_number);
}

}  // namespace

Noted::Noted(std::string notice) {
  detail::Begin(std::move(notice));
  notice_data = detail::Notice().data();
  notice_size = detail::Notice().size();
  ::sigaction(SIGINT, nullptr, &previous);
  if (previous.sa_handler == SIG_IGN) return;  // started in the background or with nohup
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  ::sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
}

Noted::~Noted() { ::sigaction(SIGINT, &previous, nullptr); }

namespace {

// Sets whether a read the handler interrupted starts again (SA_RESTART) or fails with EINTR;
// only while the handler is the one of a Noted.
void RestartReads(bool restart) {
  struct sigaction current {};
  ::sigaction(SIGINT, nullptr, &current);
  if (current.sa_handler != OnInterrupt) return;
  current.sa_flags = restart ? (current.sa_flags | SA_RESTART) : (current.sa_flags & ~SA_RESTART);
  ::sigaction(SIGINT, &current, nullptr);
}

}  // namespace

EndsReading::EndsReading() { RestartReads(false); }

EndsReading::~EndsReading() { RestartReads(true); }

}  // namespace orvandel::interrupt
