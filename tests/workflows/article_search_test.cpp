/*
 * Checks the parts of the article search that need no shop: cutting a text to a byte limit, also
 * from within a template, the shortest search term accepted, and the printed list of articles.
 * Most of it is tables of input and wanted result; the listing is caught through a console that is
 * replaced for one call.
 */
#include "workflows/article_search.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/console.h"
#include "term/templates.h"

namespace orvandel::workflows {
namespace {

TEST(Truncate, CutsBytesButNeverACharacter) {
  const std::string a80(80, 'a');
  const std::string a81(81, 'a');
  // The limit includes the three dots. Six umlauts are 12 bytes, too long for 10; the cut at 7
  // falls inside the fourth, so it moves back to 6 and leaves three. Below a limit of 3 the dots
  // still come out whole.
  const struct {
    long long n;
    std::string text;
    std::string want;
  } cases[] = {
      {80, a80, a80},
      {80, a81, std::string(77, 'a') + "..."},
      {80, "", ""},
      {10, "kurz", "kurz"},
      // "ü" is two bytes: 5 of 10 umlauts fill exactly 10 bytes.
      {10, "üüüüü", "üüüüü"},
      {10, "üüüüüü", "üüü..."},
      // The 77-byte cut would fall inside the "ü" at bytes 76..77: it goes back to 76.
      {80, std::string(76, 'a') + "ü" + "bbb", std::string(76, 'a') + "..."},
      {80, std::string(75, 'a') + "ü" + "bbbb", std::string(75, 'a') + "ü..."},
      // A three-byte character straddling the cut.
      {6, "a€bcdef", "a..."},
      {3, "abcd", "..."},
      {0, "abcd", "..."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(truncate(c.n, c.text), c.want) << c.n << " " << c.text;
  }
}

TEST(Truncate, IsATemplateFunctionOfTheLists) {
  RegisterTruncate();
  // The piped value becomes the last argument, so this is truncate(5, "abcdefgh"): two bytes and
  // the dots.
  EXPECT_EQ(templates::Render("{{ .Name | truncate 5 }}", {{"Name", "abcdefgh"}}), "ab...");
  EXPECT_EQ(templates::Render("{{ .Name | truncate 80 }}", {{"Name", "kurz"}}), "kurz");
}

TEST(SearchTerm, NeedsThreeBytes) {
  const struct {
    std::string input;
    // Bytes count, not characters: "üa" passes with two characters because it has three bytes.
    bool accepted;
  } cases[] = {{"ab", false}, {"ü", false}, {"üa", true}, {"abc", true}, {"", false}};
  for (const auto& c : cases) {
    const Error err = ValidateSearchTerm(c.input);
    EXPECT_EQ(!err, c.accepted) << c.input;
    if (err) {
      EXPECT_EQ(err.Text(), "Suchbegriff muss mindestes 3 Zeichen haben");
    }
  }
}

std::string Listed(const std::vector<SearchSuggestionAlltron>& list) {
  std::istringstream in;
  std::ostringstream out, err;
  console::ScopedConsole scoped(in, out, err);
  ListArticles(list);
  return out.str();
}

TEST(ListArticles, PrintsEachRecordAndTheTotal) {
  EXPECT_EQ(Listed({}), "Es wurden noch keine Artikel ausgewählt.\n");
  SearchSuggestionAlltron a;
  a.ArticleId = "1234";
  a.Name = "Notebook, 15\"";
  a.Amount = 1;
  SearchSuggestionAlltron b;
  b.ArticleId = "77";
  b.Name = "Maus";
  // The total counts records, not amounts, and an article listed twice gets a position for each
  // record.
  EXPECT_EQ(Listed({a, b, a}),
            "Pos: 1 1234 Notebook, 15\" \nPos: 2 77 Maus \nPos: 3 1234 Notebook, 15\" \n"
            "Total: 3 Artikel \n");
}

}  // namespace
}  // namespace orvandel::workflows
