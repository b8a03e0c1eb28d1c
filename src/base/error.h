// Errors are values: an operation returns its result together with an Error, which is
// empty on success. Nothing is thrown across module boundaries.
#pragma once

#include <fmt/format.h>

#include <string>
#include <utility>

namespace orvandel {

/// An error value: empty (no error) or a message. Its text is the message, or "<nil>" for
/// the empty one.
/// A returned error must be looked at: dropping one is a compile error.
class [[nodiscard]] Error {
 public:
  Error() = default;
  /// Makes a present error with the given message (the message may be empty).
  explicit Error(std::string message) : message_(std::move(message)), present_(true) {}

  /// True when an error is present.
  explicit operator bool() const { return present_; }
  /// The message; empty when no error is present.
  const std::string& message() const { return message_; }
  /// The text the user texts show: the message, or "<nil>" for an absent error.
  std::string Text() const { return present_ ? message_ : std::string("<nil>"); }

  /// Marks the error of a request that went out but got no answer: the peer may have done
  /// what it asked for (a write must then not be taken as not done).
  Error& MarkUnanswered() {
    unanswered_ = true;
    return *this;
  }
  /// True for an error marked by MarkUnanswered.
  bool unanswered() const { return unanswered_; }

 private:
  std::string message_;
  bool present_ = false;
  bool unanswered_ = false;
};

/// Makes an error from a fmt format string.
template <typename... Args>
Error Errorf(fmt::format_string<Args...> format, Args&&... args) {
  return Error(fmt::format(format, std::forward<Args>(args)...));
}

/// What a call that can fail gives: its value, or the error that kept it from being made
/// (the value is then empty). `auto [value, err] = F();` names both at the call site.
template <class T>
struct [[nodiscard]] Result {
  T value{};
  Error error;
};

}  // namespace orvandel
