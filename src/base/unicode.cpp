#include "base/unicode.h"

#include <utf8proc.h>

namespace orvandel::unicode {

namespace {
bool Valid(char32_t rune) { return utf8proc_codepoint_valid(static_cast<utf8proc_int32_t>(rune)); }
}  // namespace

std::size_t Width(char32_t rune) {
  if (!Valid(rune)) return 1;  // shown as a replacement character
  const int width = utf8proc_charwidth(static_cast<utf8proc_int32_t>(rune));
  return width > 0 ? static_cast<std::size_t>(width) : 0;
}

char32_t ToUpper(char32_t rune) {
  // ß has no upper-case mapping of its own (ẞ maps to ß only the other way); utf8proc gives
  // ẞ, which would turn a database or user name into another one.
  if (!Valid(rune) || rune == 0xDF) return rune;
  return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(rune)));
}

char32_t ToLower(char32_t rune) {
  if (!Valid(rune)) return rune;
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(rune)));
}

}  // namespace orvandel::unicode
