#include "menu/menu.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/console.h"
#include "workflows/console_helpers.h"

namespace orvandel::menu {
namespace {

TEST(MenuSearch, IgnoresCaseAndBlanksOnBothSides) {
  const auto entries = MainMenuEntries("alltron.ch");
  auto visible = [&](std::string_view typed) {
    std::vector<std::string> names;
    for (const auto& e : entries) {
      if (MenuMatches(e.Name, typed)) names.push_back(e.Name);
    }
    return names;
  };
  EXPECT_EQ(visible("artikel"),
            (std::vector<std::string>{"Neuen Artikel hinzufügen", "Gewählte Artikel zeigen",
                                      "PROFFIX Artikel erstellen"}));
  EXPECT_EQ(visible("proffixdok"), std::vector<std::string>{"PROFFIX Dokument erstellen"});
  EXPECT_EQ(visible("PROFFIX dok"), std::vector<std::string>{"PROFFIX Dokument erstellen"});
  EXPECT_EQ(visible("HINZUFÜGEN"), std::vector<std::string>{"Neuen Artikel hinzufügen"});
  EXPECT_EQ(visible("").size(), 7u);
  EXPECT_TRUE(visible("xyz").empty());
}

TEST(MainMenu, HelpOfTheFirstEntryNamesTheShopDomain) {
  EXPECT_EQ(DomainOf("https://www.alltron.ch"), "www.alltron.ch");
  EXPECT_EQ(DomainOf("http://shop.alltron.localhost:18081"), "shop.alltron.localhost");
  EXPECT_EQ(MainMenuEntries("alltron.ch")[0].Hilfe,
            "Durchsucht den kompletten Artikelstamm von alltron.ch und kopiert die Produkte in den "
            "Zwischenspeicher.");
}

struct ConsoleFixture : ::testing::Test {
  std::istringstream in;
  std::ostringstream out, err;
  std::unique_ptr<console::ScopedConsole> scoped;
  void Keys(const std::string& bytes) {
    scoped.reset();
    in.clear();
    in.str(bytes);
    scoped = std::make_unique<console::ScopedConsole>(in, out, err);
  }
};

using SmallMenus = ConsoleFixture;

TEST_F(SmallMenus, FreePositionMenuAnswersTrueOnlyForFreePositions) {
  const struct {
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

TEST_F(SmallMenus, SourceMenuReturnsTheChosenIdOrEmpty) {
  Keys("\r");
  EXPECT_EQ(MenuSource(), "manual-add-article");
  Keys("/warenkorb\r");
  EXPECT_EQ(MenuSource(), "alltron-shopping-cart");
  Keys("\x03");
  EXPECT_EQ(MenuSource(), "");
}

using Helpers = ConsoleFixture;

TEST_F(Helpers, BackblockReturnsAfterALineOrAtTheEndOfInput) {
  Keys("irgendwas\nrest");
  Backblock();
  EXPECT_EQ(out.str(), "Zurück mit Enter...\n");
  std::string left;
  std::getline(in, left);
  EXPECT_EQ(left, "rest");
  Keys("");
  Backblock();
}

TEST(Banner, RowsHaveNoTrailingBlanks) {
  const auto rows = BannerRows();
  ASSERT_FALSE(rows.empty());
  for (const auto& row : rows) EXPECT_TRUE(row.empty() || row.back() != ' ') << row;
}

}  // namespace
}  // namespace orvandel::menu
