/*
 * Replays printed text against a cursor position. Advance walks the text, adds the width of each
 * decoded character and wraps, and hands each ESC "[" sequence to a helper that returns its byte
 * length and may change the column. A column equal to the width means a wrap is still pending, so
 * a new branch must either keep or resolve that state.
 */
#include "base/screen_layout.h"

#include <algorithm>

#include "base/unicode.h"
#include "base/utf8.h"

namespace orvandel::console {

namespace {

// A control sequence ESC "[" parameters final: returns its length and moves col for the
// sequences that move the cursor along the row.
std::size_t ControlSequence(std::string_view text, std::size_t pos, Spot& at, std::size_t width) {
  std::size_t end = pos + 2;
  std::size_t count = 0;
  bool has_count = false;
  while (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x20 &&
         static_cast<unsigned char>(text[end]) <= 0x3F) {
    if (text[end] >= '0' && text[end] <= '9') {
      // Capping at width in each step keeps a long digit run from overflowing, and no move can go
      // further anyway: at width 80, 200 is held as 80.
      count = std::min<std::size_t>(count * 10 + static_cast<std::size_t>(text[end] - '0'), width);
      has_count = true;
    }
    ++end;
  }
  if (end >= text.size()) return text.size() - pos;
  const std::size_t n = has_count && count > 0 ? count : 1;
  // A cursor waiting at the edge counts as on the last column: at width 80, column 80 and one step
  // left give 78.
  const std::size_t col = std::min(at.col, width - 1);
  switch (text[end]) {
    case 'C':
      at.col = std::min(col + n, width - 1);
      break;
    case 'D':
      at.col = col > n ? col - n : 0;
      break;
    case 'G':
      at.col = std::min(n - 1, width - 1);
      break;
    default:
      break;
  }
  return end + 1 - pos;
}

}  // namespace

Spot Advance(std::string_view text, Spot from, std::size_t width) {
  Spot at = from;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '\x1b') {
      if (i + 1 < text.size() && text[i + 1] == '[') {
        i += ControlSequence(text, i, at, width);
      } else {
        i += std::min<std::size_t>(2, text.size() - i);
      }
      continue;
    }
    if (c == '\n') {
      ++at.row;
      at.col = 0;
    } else if (c == '\r') {
      at.col = 0;
    } else if (c == '\t') {
      if (at.col < width) at.col = std::min((at.col / 8 + 1) * 8, width - 1);
    } else if (c == '\b') {
      at.col = std::min(at.col, width - 1);
      if (at.col > 0) --at.col;
    }
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      ++i;
      continue;
    }
    char32_t rune;
    i += utf8::Decode(text, i, rune);
    const std::size_t w = unicode::Width(rune);
    if (w == 0) continue;
    // Wraps only when the next character does not fit: at width 80 a wide one at column 79 starts
    // the next row and leaves column 2.
    if (at.col + w > width) {
      ++at.row;
      at.col = 0;
    }
    at.col += w;
  }
  return at;
}

}  // namespace orvandel::console
