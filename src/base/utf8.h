// Small UTF-8 helpers shared by the text renderings, the JSON writer and the prompts.
#pragma once

#include <cstddef>
#include <filesystem>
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
/// The length of the longest valid UTF-8 start of text (its size when all of it is valid).
std::size_t ValidPrefix(std::string_view text);
/// Number of characters (invalid bytes count one each).
std::size_t Count(std::string_view text);

/// The file system path of a UTF-8 text. Built from the text as UTF-8 on every system: a
/// path made from a narrow string takes it in the C runtime's code page on Windows, which
/// turns umlauts into other characters.
inline std::filesystem::path Path(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace orvandel::utf8
