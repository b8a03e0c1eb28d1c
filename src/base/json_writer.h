// Exact JSON output where the byte layout matters: member order as written, "<" ">" "&"
// U+2028 U+2029 as \u escapes, invalid UTF-8 as U+FFFD, shortest doubles. Compact form for
// peers, two-blank indented form for the configuration file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvandel::json {

/// Streaming writer; the caller emits members in the order they must appear.
class Writer {
 public:
  /// indent 0 writes compact JSON; otherwise that many blanks per level, ": " after names.
  explicit Writer(int indent = 0) : indent_(indent) {}

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  /// Writes a member name; the next value call writes its value.
  void Key(std::string_view name);
  void String(std::string_view value);
  void Int(std::int64_t value);
  void Double(double value);
  void Bool(bool value);
  void Null();
  /// Inserts an already encoded JSON value unchanged.
  void Raw(std::string_view json);

  /// The text written so far.
  const std::string& str() const { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  void BeforeValue();
  void Newline(std::size_t level);
  void Close(char bracket);

  std::string out_;
  int indent_;
  std::vector<bool> has_members_;  // one per open container
  bool after_key_ = false;
};

/// A JSON string literal with the escapes above, quotes included.
std::string Quote(std::string_view text);
/// A JSON number for a double: shortest round-trip digits, exponent form only below 1e-6 or
/// from 1e21 on (as "1e-7", "1e+21").
std::string Number(double value);

}  // namespace orvandel::json
