/*
 * Feeds raw key bytes to the two small menus and checks what each returns; for the position menu
 * it also checks how the output of an aborted prompt ends.
 */
#include "workflows/pickers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/keyed_console.h"

namespace orvandel::workflows {
namespace {

using SmallMenus = testsupport::KeyedConsole;

TEST_F(SmallMenus, FreePositionMenuAnswersTrueOnlyForFreePositions) {
  const struct {
    // Down arrow or j before Enter gives true and Enter alone gives false. Ctrl-C and end of input
    // give false too, so only the printed line tells them from a choice.
    std::string keys;
    bool free;
    std::string printed;
  } cases[] = {
      {"\x1b[B\r", true, ""},
      {"\r", false, ""},
      {"j\r", true, ""},
      {"\x03", false, "Prompt failed ^C\n"},
      {"", false, "Prompt failed ^D\n"},
  };
  for (const auto& c : cases) {
    out.str("");
    Keys(c.keys);
    EXPECT_EQ(MenuFreePosition(), c.free) << c.keys;
    if (!c.printed.empty()) {
      EXPECT_TRUE(out.str().ends_with(c.printed)) << out.str();
    }
  }
}

TEST_F(SmallMenus, SourceMenuReturnsTheChosenSourceOrNothing) {
  Keys("\r");
  EXPECT_EQ(MenuSource(), ArticleSource::kManualSelection);
  Keys("/warenkorb\r");
  EXPECT_EQ(MenuSource(), ArticleSource::kShoppingCart);
  // Here an abort differs from both choices, as the result is optional.
  Keys("\x03");
  EXPECT_EQ(MenuSource(), std::nullopt);
}

}  // namespace
}  // namespace orvandel::workflows
