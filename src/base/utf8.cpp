/*
 * Converts between UTF-8 bytes and code points, with Decode as the one place that judges whether
 * bytes are valid. ValidPrefix, IsValid and Count walk a text by the byte counts Decode returns;
 * these are at least 1, so the walks end whatever the bytes are.
 */
#include "base/utf8.h"

namespace orvandel::utf8 {

// pos must be below s.size(): the first byte is read without a check.
std::size_t Decode(std::string_view s, std::size_t pos, char32_t& rune) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    rune = b0;
    return 1;
  }
  std::size_t need = 0;
  char32_t value = 0;
  // The smallest value a sequence of this length may carry. It rejects overlong forms: E0 80 80
  // decodes to 0, which is below 0x800.
  char32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, value = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, value = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, value = b0 & 0x07, min = 0x10000;
  } else {
    rune = kReplacement;
    return 1;
  }
  for (std::size_t i = 1; i <= need; ++i) {
    if (pos + i >= s.size()) {
      rune = kReplacement;
      return 1;
    }
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) {
      rune = kReplacement;
      return 1;
    }
    value = (value << 6) | (b & 0x3F);
  }
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    rune = kReplacement;
    return 1;
  }
  rune = value;
  return need + 1;
}

void Append(std::string& out, char32_t r) {
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

bool IsValid(std::string_view s) { return ValidPrefix(s) == s.size(); }

std::size_t ValidPrefix(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t r;
    const std::size_t n = Decode(s, i, r);
    // A U+FFFD that really stands in the text takes three bytes (EF BF BD), so the length 1 is
    // what marks an invalid byte.
    if (r == kReplacement && n == 1) break;
    i += n;
  }
  return i;
}

std::size_t Count(std::string_view s) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); ++count) {
    char32_t r;
    i += Decode(s, i, r);
  }
  return count;
}

}  // namespace orvandel::utf8
