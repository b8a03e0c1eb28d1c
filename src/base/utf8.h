// Small UTF-8 helpers shared by the text renderings, the JSON writer and the prompts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvandel::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

/// Decodes the character at text[pos]; sets rune (U+FFFD for an invalid sequence) and
/// returns the number of bytes used (1 for an invalid byte).
std::size_t Decode(std::string_view text, std::size_t pos, char32_t& rune);
/// Appends the UTF-8 encoding of rune to out.
void Append(std::string& out, char32_t rune);
/// True when the whole text is valid UTF-8.
bool IsValid(std::string_view text);
/// Number of characters (invalid bytes count one each).
std::size_t Count(std::string_view text);

}  // namespace orvandel::utf8
