// Renderings the user texts are written with: numbers in their shortest form, texts in
// quotes, the colouring rule of the status tags, and byte-safe cutting of UTF-8 text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvandel::text {

/// ANSI attribute codes used by the program.
enum Color : int {
  kBold = 1,
  kFaint = 2,
  kRed = 31,
  kGreen = 32,
  kYellow = 33,
  kBlue = 34,
  kCyan = 36,
  kWhite = 37
};

/// The colouring rule: ESC "[" code "m" text ESC "[0m"; the reset is not added twice.
std::string Colorize(int code, std::string_view text);

/// Status tags, each a coloured word ending in a tab.
std::string TagX();         ///< red "X\t"
std::string TagOK();        ///< green "OK\t"
std::string TagLogin();     ///< green "LOGIN\t"
std::string TagLogout();    ///< yellow "LOGOUT\t"
std::string TagInfo();      ///< yellow "INFO\t"
std::string TagWarning();   ///< yellow "WARNUNG\t"
std::string TagProgress();  ///< yellow "...\t"

/// A number as the user texts show it: the shortest text that reads back as the same value,
/// in exponent form for exponents below -4 or from 21 on (1 prints "1", 2.5 "2.5", 0.0001
/// "0.0001", 0.00001 "1e-05", 1e21 "1e+21").
std::string FormatFloatV(double value);

/// The text in double quotes with backslash escapes for quotes, backslashes, control
/// characters and invalid UTF-8 bytes; printable characters (umlauts too) stay as they are:
/// a"b prints "a\"b", Zürich and a line feed print "Zürich\n", the bytes 09 01 print
/// "\t\x01".
std::string Quote(std::string_view text);

/// Unicode upper-casing of a UTF-8 text by the simple mappings (ß stays ß).
std::string ToUpper(std::string_view text);
/// Unicode lower-casing of a UTF-8 text by the simple mappings.
std::string ToLower(std::string_view text);

/// The case-insensitive compares, one place for all. Protocol and markup names (HTTP header
/// names, URL schemes, HTML tag and attribute names, JSON keys of the shop) are ASCII and
/// compare in ASCII, whatever the bytes above 0x7F; texts a user reads or types go through
/// Unicode lower-casing.
/// ASCII lower-casing: only A-Z change.
std::string AsciiLower(std::string_view text);
/// Whether the texts are equal when A-Z and a-z are taken as the same.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);
/// Whether the text contains the part when Unicode case and blanks (' ') are ignored on both
/// sides; the search rule of the menus and lists.
bool ContainsIgnoringCaseAndBlanks(std::string_view text, std::string_view part);

/// Length of the longest prefix of at most max_bytes bytes that ends on a UTF-8
/// character boundary (never splits a multi-byte character).
std::size_t Utf8CutPoint(std::string_view text, std::size_t max_bytes);

/// True for Unicode white space: tab, line feed, vertical tab, form feed, carriage return,
/// blank, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool IsUnicodeSpace(char32_t c);
/// Removes Unicode white space at both ends of a UTF-8 text.
std::string_view TrimSpace(std::string_view text);

/// The parts with the separator between them ("a,b").
std::string Join(const std::vector<std::string>& parts, std::string_view separator);

}  // namespace orvandel::text
