/*
 * Checks the pause that waits for Enter and the rows of the banner, using a console fed from
 * memory.
 */
#include "workflows/console_helpers.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/keyed_console.h"

namespace orvandel::workflows {
namespace {

using Helpers = testsupport::KeyedConsole;

TEST_F(Helpers, BackblockReturnsAfterALineOrAtTheEndOfInput) {
  Keys("irgendwas\nrest");
  Backblock();
  EXPECT_EQ(out.str(), "Zurück mit Enter...\n");
  std::string left;
  // What is left shows that the pause took one line and no more.
  std::getline(in, left);
  EXPECT_EQ(left, "rest");
  // With no input at all the pause must still return.
  Keys("");
  Backblock();
}

TEST(Banner, RowsHaveNoTrailingBlanks) {
  const auto rows = BannerRows();
  ASSERT_FALSE(rows.empty());
  for (const auto& row : rows) EXPECT_TRUE(row.empty() || row.back() != ' ') << row;
}

}  // namespace
}  // namespace orvandel::workflows
