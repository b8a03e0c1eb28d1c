/*
 * Moves hand the open file to the new object, so that just one of the two closes it and thereby
 * drops the lock.
 */
#include "files/run_lock.h"

#include <utility>

namespace orvandel::files {

RunLock::RunLock(RunLock&& other) noexcept
    : state_(other.state_), error_(std::move(other.error_)), handle_(other.handle_) {
  other.handle_ = -1;
  other.state_ = State::kFailed;
}

RunLock& RunLock::operator=(RunLock&& other) noexcept {
  if (this != &other) {
    // The lock held so far is dropped first; its handle would otherwise be lost.
    Release();
    state_ = other.state_;
    error_ = std::move(other.error_);
    handle_ = other.handle_;
    other.handle_ = -1;
    other.state_ = State::kFailed;
  }
  return *this;
}

RunLock::~RunLock() { Release(); }

}  // namespace orvandel::files
