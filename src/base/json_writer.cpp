/*
 * Builds JSON text by appending to one string, working out commas, line breaks and escapes as the
 * values arrive. Each value method first calls BeforeValue, which consults has_members_, a stack
 * with one flag per open array or object. Key sets after_key_, so that the value behind it gets
 * neither comma nor line break. Begin and End calls must pair up, since Close pops that stack.
 */
#include "base/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/utf8.h"

namespace orvandel::json {

std::string Quote(std::string_view s) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      switch (b) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '<':
        case '>':
        case '&':
          out += "\\u00";
          out += hex[b >> 4];
          out += hex[b & 0xF];
          break;
        default:
          if (b < 0x20) {
            out += "\\u00";
            out += hex[b >> 4];
            out += hex[b & 0xF];
          } else {
            out += static_cast<char>(b);
          }
      }
      ++i;
      continue;
    }
    char32_t r;
    const std::size_t n = utf8::Decode(s, i, r);
    // A real U+FFFD takes three bytes, so a length of 1 marks a byte that could not be decoded. It
    // is replaced, which keeps the output valid UTF-8.
    if (r == utf8::kReplacement && n == 1) {
      out += "\xEF\xBF\xBD";
    } else if (r == 0x2028 || r == 0x2029) {
      // JSON allows these two separators unescaped, but older JavaScript takes them as line ends
      // inside a string literal.
      out += r == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.substr(i, n));
    }
    i += n;
  }
  out += '"';
  return out;
}

std::string Number(double v) {
  if (!std::isfinite(v)) return "null";
  char buf[64];
  const double a = std::fabs(v);
  // Zero is excluded because it lies below 1e-6 and would come out as "0e+00". The limits also
  // keep the fixed form well within the buffer.
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string s(buf, res.ptr);
    // "1e-07" becomes "1e-7"; positive exponents keep their sign ("1e+21").
    const auto e = s.find('e');
    std::string exp = s.substr(e + 2);
    while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
    return s.substr(0, e + 2) + exp;
  }
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

void Writer::Newline(std::size_t level) {
  out_ += '\n';
  out_.append(level * static_cast<std::size_t>(indent_), ' ');
}

void Writer::BeforeValue() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // A top-level value has no container, so nothing goes before it.
  if (has_members_.empty()) return;
  if (has_members_.back()) out_ += ',';
  has_members_.back() = true;
  if (indent_ > 0) Newline(has_members_.size());
}

void Writer::BeginObject() {
  BeforeValue();
  out_ += '{';
  has_members_.push_back(false);
}

void Writer::BeginArray() {
  BeforeValue();
  out_ += '[';
  has_members_.push_back(false);
}

void Writer::Close(char bracket) {
  const bool had = has_members_.back();
  has_members_.pop_back();
  // The level is popped first, so the bracket lines up with the line that opened it. An empty
  // container closes at once, as "{}" or "[]".
  if (had && indent_ > 0) Newline(has_members_.size());
  out_ += bracket;
}

void Writer::EndObject() { Close('}'); }
void Writer::EndArray() { Close(']'); }

void Writer::Key(std::string_view name) {
  BeforeValue();
  out_ += Quote(name);
  out_ += indent_ > 0 ? ": " : ":";
  after_key_ = true;
}

void Writer::String(std::string_view value) {
  BeforeValue();
  out_ += Quote(value);
}

void Writer::Int(std::int64_t value) {
  BeforeValue();
  out_ += std::to_string(value);
}

void Writer::Double(double value) {
  BeforeValue();
  out_ += Number(value);
}

void Writer::Bool(bool value) {
  BeforeValue();
  out_ += value ? "true" : "false";
}

void Writer::Null() {
  BeforeValue();
  out_ += "null";
}

// The text goes in unescaped and unchecked, so it must already be one complete JSON value.
void Writer::Raw(std::string_view json) {
  BeforeValue();
  out_ += json;
}

}  // namespace orvandel::json
