#include "files/run_lock.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "base/utf8.h"

namespace orvandel::files {

RunLock RunLock::Take(const std::string& path) {
  RunLock lock;
  // The file itself first: a run that holds it, by whatever name, is at work.
  Part file = LockFile(path);
  lock.file_ = file.handle;
  lock.state_ = file.state;
  lock.error_ = std::move(file.error);
  if (lock.state_ == State::kHeld) {
    Part beside = LockLockFile(LockFileOf(path));
    lock.lock_file_ = beside.handle;
    lock.state_ = beside.state;
    lock.error_ = std::move(beside.error);
  }
  if (lock.state_ != State::kHeld) lock.Release();
  return lock;
}

std::string RunLock::LockFileOf(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::canonical(utf8::Path(path), ec);
  if (ec) return path + ".lock";
  const std::u8string text = real.u8string();
  return std::string(text.begin(), text.end()) + ".lock";
}

RunLock::RunLock(RunLock&& other) noexcept
    : state_(other.state_),
      error_(std::move(other.error_)),
      file_(std::exchange(other.file_, -1)),
      lock_file_(std::exchange(other.lock_file_, -1)) {
  other.state_ = State::kFailed;
}

RunLock& RunLock::operator=(RunLock&& other) noexcept {
  if (this != &other) {
    Release();
    state_ = std::exchange(other.state_, State::kFailed);
    error_ = std::move(other.error_);
    file_ = std::exchange(other.file_, -1);
    lock_file_ = std::exchange(other.lock_file_, -1);
  }
  return *this;
}

RunLock::~RunLock() { Release(); }

void RunLock::Release() {
  // Closing a file drops the lock on it; so does the end of the process.
  Close(std::exchange(lock_file_, -1));
  Close(std::exchange(file_, -1));
}

}  // namespace orvandel::files
