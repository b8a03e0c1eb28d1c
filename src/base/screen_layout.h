// Where printed text leaves the cursor on a terminal of a given width: lines wider than the
// terminal wrap onto further rows, wide East Asian characters take two columns and
// combining marks none. The prompts use it to go back to the first row and column of the
// frame they drew, however many rows it took.
#pragma once

#include <cstddef>
#include <string_view>

namespace orvandel::console {

/// A cursor position relative to where printing started. col equals the width while the
/// cursor waits at the right edge: the next printed character goes to the next row.
struct Spot {
  std::size_t row = 0;
  std::size_t col = 0;
};

/// The cursor position after text is printed from `from` on a terminal `width` columns
/// wide (width > 0). Line feeds start a new row at the left edge (the terminal's output
/// processing turns them into CR LF), CR goes to the left edge, tabs to the next multiple of
/// 8; escape sequences take no room, except cursor movement to the right or left on the row.
Spot Advance(std::string_view text, Spot from, std::size_t width);

}  // namespace orvandel::console
