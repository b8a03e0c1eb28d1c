#include "base/interrupt.h"

#include <atomic>
#include <utility>

namespace orvandel::interrupt {

namespace {

// Lock-free, so that the signal handler may set it.
std::atomic<bool> requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

std::string& NoticeText() {
  static std::string text;
  return text;
}

}  // namespace

bool Requested() { return requested.load(); }

namespace detail {

bool Note() { return requested.exchange(true); }

void Begin(std::string notice) {
  NoticeText() = std::move(notice);
  requested.store(false);
}

const std::string& Notice() { return NoticeText(); }

}  // namespace detail

}  // namespace orvandel::interrupt
