// A lock that one process at a time holds on a file, so that a run started while another
// one works with the same configuration can be refused. The system holds the lock for the
// process and drops it when the process ends, however it ends: a crashed or killed run never
// leaves it behind. The file itself stays (empty); only the lock on it counts.
// run_lock_posix.cpp (flock) and run_lock_windows.cpp (LockFileEx) take it.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"

namespace orvandel::files {

class RunLock {
 public:
  /// What taking the lock came to.
  enum class State { kHeld, kTakenByAnother, kFailed };

  /// Takes the lock on the file at path (created when missing), without waiting.
  static RunLock Take(const std::string& path);

  RunLock(RunLock&& other) noexcept;
  RunLock& operator=(RunLock&& other) noexcept;
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;
  /// Releases the lock when it is held.
  ~RunLock();

  State state() const { return state_; }
  /// Why the file could not be opened or locked (kFailed).
  const Error& error() const { return error_; }

 private:
  RunLock() = default;
  void Release();

  State state_ = State::kFailed;
  Error error_;
  std::intptr_t handle_ = -1;  ///< the open file: a descriptor or a HANDLE
};

}  // namespace orvandel::files
