// Character properties from utf8proc: the columns a character takes on a terminal and the
// simple case mappings.
#pragma once

#include <cstddef>

namespace orvandel::unicode {

/// Terminal columns of a printable character: 2 for wide East Asian characters, 0 for
/// combining marks and other zero-width characters, 1 otherwise (control characters 0).
std::size_t Width(char32_t rune);
/// Unicode's simple upper-case mapping (a character without one maps to itself; ß stays ß).
char32_t ToUpper(char32_t rune);
/// Unicode's simple lower-case mapping.
char32_t ToLower(char32_t rune);

}  // namespace orvandel::unicode
