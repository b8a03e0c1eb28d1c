// FIGlet banners: the FLF font format and the renderer for one line of text with the
// font's default layout (full width, fitting, or smushing by the font's rules). The font
// "standard" is compiled into the program.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace orvandel::figlet {

/// Layout bits of the header's full layout (horizontal part).
enum Layout : int {
  kEqual = 1,       ///< rule 1: equal characters
  kLowLine = 2,     ///< rule 2: "_" gives way to a border character
  kHierarchy = 4,   ///< rule 3: class hierarchy | /\ [] {} () <>
  kPair = 8,        ///< rule 4: opposite brackets become "|"
  kBigX = 16,       ///< rule 5: /\ -> |, \/ -> Y, >< -> X
  kHardblank = 32,  ///< rule 6: two hardblanks become one
  kFitting = 64,    ///< characters move together until they touch
  kSmushing = 128,  ///< characters overlap by one column where a rule allows it
};

/// A parsed FLF font.
struct Font {
  char hardblank = '$';
  int height = 0;
  int baseline = 0;
  int max_length = 0;
  int old_layout = 0;
  int print_direction = 0;  ///< 0 left to right, 1 right to left
  int full_layout = 0;      ///< as in the header, or derived from the old layout
  std::vector<std::string> comment;
  /// Characters by code; each is height rows of equal width, hardblanks kept.
  std::map<long, std::vector<std::string>> characters;
};

/// Parses an FLF font file; a malformed font is an error value.
Result<Font> ParseFont(std::string_view data);

/// Renders one line of text with the font's default layout: height rows, hardblanks as
/// blanks, nothing trimmed (as the figlet program prints them, left-aligned). Control
/// characters are skipped, tabs count as blanks, unknown characters have no width, and a
/// text without any width gives no rows.
std::vector<std::string> Render(const Font& font, std::string_view text);

/// The FLF data of the font "standard" compiled into the program.
std::string_view StandardFontData();

/// The banner rows of text in the font "standard": trailing blanks removed from each row
/// and the blank rows below the font's baseline dropped.
std::vector<std::string> RenderBanner(std::string_view text);

}  // namespace orvandel::figlet
