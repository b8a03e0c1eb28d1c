#include "base/screen_layout.h"

#include <gtest/gtest.h>

#include <string>

namespace orvandel::console {
namespace {

TEST(Advance, CountsTheRowsAndColumnsATerminalUses) {
  const struct {
    std::string text;
    std::size_t from_col, width, row, col;
  } cases[] = {
      {"", 0, 10, 0, 0},
      {"abc", 0, 10, 0, 3},
      {"abcdefghij", 0, 10, 0, 10},   // full row: waits at the edge, no new row yet
      {"abcdefghijk", 0, 10, 1, 1},   // the eleventh character wraps
      {"abcdefghij\n", 0, 10, 1, 0},  // a line feed at the edge makes one row, not two
      {"abc", 8, 10, 1, 1},           // started in column 8
      {"a\nb\n", 5, 10, 2, 0},
      {"日本語", 0, 5, 1, 2},           // wide characters: two columns, not split
      {"e\u0301e\u0301", 0, 10, 0, 2},  // combining accents take no column
      {"\x1b[1mfett\x1b[0m", 0, 10, 0, 4},
      {"\x1b[31mX\x1b[0m\tabc", 0, 20, 0, 11},  // a tab goes to column 8
      {"abcdef\r\x1b[3Cx", 0, 10, 0, 4},
      {"\x1b[?25l\x1b[2A\x1b[J", 4, 10, 0, 4},
      {"Mit den Tasten j k l h oder den Pfeiltasten durch die Liste gehen, mit / suchen und "
       "mit Enter auswählen\n",
       0, 80, 2, 0},
      {"Mit den Tasten j k l h oder den Pfeiltasten durch die Liste gehen, mit / suchen und "
       "mit Enter auswählen\n",
       0, 60, 2, 0},
  };
  for (const auto& c : cases) {
    const Spot at = Advance(c.text, Spot{0, c.from_col}, c.width);
    EXPECT_EQ(at.row, c.row) << testing::PrintToString(c.text) << " width " << c.width;
    EXPECT_EQ(at.col, c.col) << testing::PrintToString(c.text) << " width " << c.width;
  }
}

}  // namespace
}  // namespace orvandel::console
