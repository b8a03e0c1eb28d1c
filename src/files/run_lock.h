// A lock that one process at a time holds on a configuration, so that a run started while
// another one works with the same configuration can be refused. The system holds the lock for
// the process and drops it when the process ends, however it ends: a crashed or killed run
// never leaves it behind.
//
// The lock has two parts, and a run holds it only when it holds both:
// - one on the configuration file itself: the same file by whatever name it is reached (a
//   hard link, a symbolic link to it or to its folder, ".." in the path), and deleting or
//   renaming any name leaves it as it is;
// - one on the file "CONFIG.lock" beside the configuration (where its links lead), created
//   when missing and left there empty: the menu saves the configuration by replacing the file
//   with a new one, which the first part does not cover while a run holds the old one.
// run_lock_posix.cpp takes both with flock. run_lock_windows.cpp takes the first as a named
// object of the system by the file's identity (a lock held on the file would keep the menu
// from replacing it) and the second with LockFileEx, the lock file held open against deletion.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"

namespace orvandel::files {

class RunLock {
 public:
  /// What taking the lock came to.
  enum class State { kHeld, kTakenByAnother, kFailed };

  /// Takes the lock of the configuration file at path, without waiting.
  static RunLock Take(const std::string& path);

  /// The lock file of the configuration at path: "CONFIG.lock" beside the file the path
  /// leads to (links followed, ".." resolved); path itself with ".lock" when it cannot be
  /// resolved.
  static std::string LockFileOf(const std::string& path);

  RunLock(RunLock&& other) noexcept;
  RunLock& operator=(RunLock&& other) noexcept;
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;
  /// Releases the lock when it is held.
  ~RunLock();

  State state() const { return state_; }
  /// Why a file could not be opened or locked (kFailed), naming the file.
  const Error& error() const { return error_; }

 private:
  /// What taking one part came to.
  struct Part {
    State state = State::kFailed;
    Error error;
    std::intptr_t handle = -1;  ///< the open file: a descriptor or a HANDLE
  };

  RunLock() = default;
  void Release();
  /// The part on the configuration file itself (it must exist).
  static Part LockFile(const std::string& path);
  /// The part on the lock file (created when missing).
  static Part LockLockFile(const std::string& path);
  static void Close(std::intptr_t handle);

  State state_ = State::kFailed;
  Error error_;
  std::intptr_t file_ = -1;
  std::intptr_t lock_file_ = -1;
};

}  // namespace orvandel::files
