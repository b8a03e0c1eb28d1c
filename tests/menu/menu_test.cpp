/*
 * Checks the two console menus at three levels: which entries a typed search leaves, what the
 * texts say about the shop address, and which action a chosen entry runs. The search and text
 * tests work on the entry tables directly and press no keys. The dispatch tests queue key bytes
 * first, run the menu on them, then read the recorded action names and the captured output. That
 * output tells how a loop ended: "Prompt failed" means the keys ran out, its absence means an
 * entry left the menu.
 */
#include "menu/menu.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "tests/support/keyed_console.h"

namespace orvandel::menu {
namespace {

TEST(MenuSearch, IgnoresCaseAndBlanksOnBothSides) {
  const auto entries = MainMenuEntries("alltron.ch");
  // Keeps the order of the table, so the expected lists below also pin the order of the entries.
  auto visible = [&](std::string_view typed) {
    std::vector<std::string> names;
    for (const auto& e : entries) {
      if (workflows::MenuMatches(e.Name, typed)) names.push_back(e.Name);
    }
    return names;
  };
  EXPECT_EQ(visible("artikel"),
            (std::vector<std::string>{"Neuen Artikel hinzufügen", "Gewählte Artikel zeigen",
                                      "PROFFIX Artikel erstellen"}));
  // Here the blank is in the entry only, on the next line in the typed text too. Without blanks
  // and case the name starts "proffixdokument", which contains "proffixdok" both times.
  EXPECT_EQ(visible("proffixdok"), std::vector<std::string>{"PROFFIX Dokument erstellen"});
  EXPECT_EQ(visible("PROFFIX dok"), std::vector<std::string>{"PROFFIX Dokument erstellen"});
  // Ü and ü are two bytes each in UTF-8, so lowering ASCII letters alone would not find this
  // entry.
  EXPECT_EQ(visible("HINZUFÜGEN"), std::vector<std::string>{"Neuen Artikel hinzufügen"});
  // An empty search hides nothing; 7 is the size of the main menu and changes with it.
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

using ConsoleFixture = testsupport::KeyedConsole;

// Every entry of a table, chosen by moving down to it, runs its own action and nothing else;
// the last entry leaves the loop without an action. End of input after the choice ends the
// loop through a failed list, which prints "Prompt failed".
struct MenuDispatch : ConsoleFixture {
  struct Case {
    std::string id;
    std::string action;  // empty: the entry leaves the menu
  };
  // Filled by the closures from Record, in the order they run.
  std::vector<std::string> ran;

  // The closure keeps its own copy of the name but points to the fixture, so it must not be called
  // after the test ends.
  std::function<void()> Record(std::string name) {
    return [this, name] { ran.push_back(name); };
  }

  void ExpectEveryEntryRunsItsAction(const std::vector<workflows::Menu>& shown,
                                     const std::vector<Case>& cases,
                                     const std::function<void()>& run_menu) {
    // Entries and cases are paired by position; stopping here keeps cases[i] below within range.
    ASSERT_EQ(shown.size(), cases.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
      EXPECT_EQ(shown[i].Id, cases[i].id);
      // Names and output of the previous entry would otherwise count for this one.
      ran.clear();
      out.str("");
      // One "j" per step down, then Enter: i = 0 gives "\r", i = 2 gives "jj\r". No key follows,
      // so a menu shown again after an action meets the end of input.
      Keys(std::string(i, 'j') + "\r");
      run_menu();
      if (cases[i].action.empty()) {
        EXPECT_TRUE(ran.empty()) << cases[i].id;
        EXPECT_EQ(out.str().find("Prompt failed"), std::string::npos) << cases[i].id;
      } else {
        EXPECT_EQ(ran, std::vector<std::string>{cases[i].action}) << cases[i].id;
        EXPECT_TRUE(out.str().ends_with("Prompt failed ^D\n")) << cases[i].id;
      }
    }
  }
};

TEST_F(MenuDispatch, EveryMainMenuEntryRunsItsAction) {
  const MainMenuActions actions{
      .add_new_article = Record("add_new_article"),
      .show_chosen_articles = Record("show_chosen_articles"),
      .create_document = Record("create_document"),
      .create_articles = Record("create_articles"),
      .write_csv = Record("write_csv"),
      .settings = Record("settings"),
  };
  ExpectEveryEntryRunsItsAction(MainMenuEntries("alltron.ch"),
                                {
                                    {"add-new-article", "add_new_article"},
                                    {"show-chosen-article", "show_chosen_articles"},
                                    {"create-proffix-document", "create_document"},
                                    {"create-proffix-article", "create_articles"},
                                    {"create-csv", "write_csv"},
                                    {"settings", "settings"},
                                    {"exit", ""},
                                },
                                [&] { RunMainMenu("alltron.ch", actions); });
}

TEST_F(MenuDispatch, EverySettingsEntryRunsItsAction) {
  const SettingsActions actions{
      .change_database = Record("change_database"),
      .change_erp_user = Record("change_erp_user"),
      .change_shop_user = Record("change_shop_user"),
      .check = Record("check"),
      .update = Record("update"),
  };
  ExpectEveryEntryRunsItsAction(SettingsEntries(),
                                {
                                    {"change-proffix-database", "change_database"},
                                    {"change-proffix-user-pass", "change_erp_user"},
                                    {"change-alltron-user-pass", "change_shop_user"},
                                    {"check", "check"},
                                    {"update", "update"},
                                    {"mainmenu", ""},
                                },
                                [&] { RunSettings(actions); });
}

TEST_F(MenuDispatch, TheMainMenuStaysUntilAnEntryLeavesIt) {
  int runs = 0;
  MainMenuActions actions;
  actions.show_chosen_articles = [&runs] { ++runs; };
  // Twice "Gewählte Artikel zeigen", then "Beenden".
  Keys("j\rj\rjjjjjj\r");
  RunMainMenu("alltron.ch", actions);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(out.str().find("Prompt failed"), std::string::npos);
}

}  // namespace
}  // namespace orvandel::menu
