/*
 * Drives the interactive article search from scripted keystrokes to the shared selection
 * chosenArticles. A test queues its keys with Keys, calls MenuAddNewArticle with the shop's
 * address, and then looks at the selection and at the text gathered in out. The keys must be
 * queued before the call, because the prompts read them while it runs. A choice appends to the
 * selection; a search without a hit, a failed request and an abort leave it as it was.
 */
#include <gtest/gtest.h>

#include "tests/workflows/workflow_fixture.h"
#include "workflows/article_search.h"

namespace orvandel::workflows {
namespace {

using testsupport::ExitCalled;
using ArticleSearchTest = testsupport::WorkflowTest;

// In each round the first Enter sends the term and the second takes the entry under the cursor.
// The selection does not merge equal articles: the result is two records with Amount 1, not one
// with Amount 2.
TEST_F(ArticleSearchTest, TheSameArticleAddedTwiceStandsTwice) {
  for (int i = 0; i < 2; ++i) {
    Keys("thinkpad t14\r\r");
    MenuAddNewArticle(shop.BaseUrl());
  }
  ASSERT_EQ(chosenArticles.size(), 2u);
  for (const auto& s : chosenArticles) {
    EXPECT_EQ(s.ArticleId, "1012345");
    EXPECT_EQ(s.Link, shop.Find("1012345")->Link());
    EXPECT_EQ(s.Amount, 1);
  }
  // The line left after the choice.
  EXPECT_NE(out.str().find(text::Colorize(1, text::Colorize(32, "OK")) + " " +
                           text::Colorize(1, "Artikelnr") + ": " + text::Colorize(34, "1012345")),
            std::string::npos)
      << out.str();

  // Emptying the buffer drops the prompts' output, so the exact comparison sees the listing alone.
  out.str("");
  ListArticles(chosenArticles);
  const std::string name = shop.Find("1012345")->name;
  EXPECT_EQ(out.str(),
            "Pos: 1 1012345 " + name + " \nPos: 2 1012345 " + name + " \nTotal: 2 Artikel \n");
}

TEST_F(ArticleSearchTest, NothingFoundIsToldWithoutLineEnd) {
  Keys("zzqqzz\r");
  MenuAddNewArticle(shop.BaseUrl());
  EXPECT_TRUE(out.str().ends_with("Fehler: Zum Suchbegriff zzqqzz wurde nichts gefunden."))
      << out.str();
  EXPECT_TRUE(chosenArticles.empty());
}

TEST_F(ArticleSearchTest, AFailedRequestIsToldAndTheSelectionStays) {
  chosenArticles = {Pick("1012346")};
  const std::string base = shop.BaseUrl();
  shop.Stop();
  Keys("thinkpad\r");
  MenuAddNewArticle(base);
  const std::string all = out.str();
  // The last error is looked up, so a search for a line break from there covers the rest of the
  // output.
  const auto at = all.rfind("Fehler: ");
  ASSERT_NE(at, std::string::npos) << all;
  EXPECT_EQ(all.find('\n', at), std::string::npos) << "no line end after the error";
  EXPECT_TRUE(all.substr(at).starts_with("Fehler: GET " + base +
                                         "/json/searchSuggestion?searchTerm=thinkpad: "))
      << all.substr(at);
  ASSERT_EQ(chosenArticles.size(), 1u);
  EXPECT_EQ(chosenArticles[0].ArticleId, "1012346");
}

TEST_F(ArticleSearchTest, AChoiceInTheFilteredListReturnsThatSuggestion) {
  // "notebooks" suggests the notebooks in catalogue order; typing part of an article number
  // leaves one of them.
  Keys("notebooks\r/1012348\r");
  MenuAddNewArticle(shop.BaseUrl());
  ASSERT_EQ(chosenArticles.size(), 1u);
  EXPECT_EQ(chosenArticles[0].ArticleId, "1012348");
}

TEST_F(ArticleSearchTest, SearchInTheListIsCaseSensitiveAndAbortEndsTheProgram) {
  // The third row sends neither Enter nor Ctrl-C: the keys run out inside the prompt, which ends
  // it with ^D instead of ^C.
  const struct {
    std::string keys;
    std::string printed_last;
  } cases[] = {
      // Lower-case "lenovo" finds none of the "Lenovo" names; Enter does nothing there.
      {"notebooks\r/lenovo\r\x03", "^C\n"},
      {"\x03", "^C\n"},
      {"ab", "^D\n"},
  };
  for (const auto& c : cases) {
    out.str("");
    Keys(c.keys);
    try {
      MenuAddNewArticle(shop.BaseUrl());
      // Ending the program arrives here as an ExitCalled exception, so a normal return has to be
      // counted as a failure.
      ADD_FAILURE() << "no exit for " << c.keys;
    } catch (const ExitCalled& e) {
      EXPECT_EQ(e.status, 1);
    }
    EXPECT_TRUE(out.str().ends_with(c.printed_last)) << c.keys << "\n" << out.str();
    EXPECT_TRUE(chosenArticles.empty());
  }
}

}  // namespace
}  // namespace orvandel::workflows
