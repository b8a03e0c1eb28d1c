/*
 * These tests fix which scraped articles may go on and what is said about the rest. Most start
 * from one valid article, spoil a part of it and hand it to the check for a single article, or put
 * several into one batch of pages and run a filter over it. The filters treat articles and links
 * as parallel lists and turn what they refuse into failures. Messages are compared word for word,
 * so a changed wording in the checks has to be changed here too.
 */
#include <gtest/gtest.h>

#include "alltron/alltron.h"

namespace orvandel::alltron {
namespace {

// The baseline passes the check for a logged-in user without a message, so whatever a case reports
// comes from its own change. KeepComplete's test also relies on this Artikelnr to recognise the
// article that was kept.
ArtikelAlltron Complete() {
  ArtikelAlltron a;
  a.Artikelnr = "1012345";
  a.Artikelname = "Lenovo ThinkPad T14 Gen 4";
  a.PreisUVP = "1499.00";
  a.Einkaufspreis = "1189.50";
  a.Gewicht = "1.42";
  return a;
}

// The expected lists are ordered: name, purchase price, recommended price. An empty field and a
// field with unusable text give different messages, and the latter quotes the text.
TEST(Completeness, WhichFieldMissingGivesWhichMessage) {
  const struct {
    const char* name;
    // A plain function pointer takes only lambdas without captures, so a case can depend on
    // nothing but the article it is given.
    void (*change)(ArtikelAlltron&);
    // A guest may lack the purchase price. If one is there, it must still be a number: "auf
    // Anfrage" is reported for a guest too.
    bool logged_in;
    std::vector<std::string> expected;
  } cases[] = {
      {"complete", [](ArtikelAlltron&) {}, true, {}},
      {"complete as guest", [](ArtikelAlltron& a) { a.Einkaufspreis.clear(); }, false, {}},
      {"no name", [](ArtikelAlltron& a) { a.Artikelname.clear(); }, true, {"Name fehlt"}},
      {"no purchase price",
       [](ArtikelAlltron& a) { a.Einkaufspreis.clear(); },
       true,
       {"Einkaufspreis fehlt"}},
      {"no recommended price", [](ArtikelAlltron& a) { a.PreisUVP.clear(); }, true, {"UVP fehlt"}},
      {"no recommended price as guest",
       [](ArtikelAlltron& a) { a.PreisUVP.clear(); },
       false,
       {"UVP fehlt"}},
      {"price with thousands mark",
       [](ArtikelAlltron& a) { a.Einkaufspreis = "1'189.50"; },
       true,
       {"Einkaufspreis ist keine Dezimalzahl ('1'189.50')"}},
      {"price with currency",
       [](ArtikelAlltron& a) { a.PreisUVP = "CHF 1499.00"; },
       true,
       {"UVP ist keine Dezimalzahl ('CHF 1499.00')"}},
      {"price with comma",
       [](ArtikelAlltron& a) { a.PreisUVP = "1499,00"; },
       false,
       {"UVP ist keine Dezimalzahl ('1499,00')"}},
      {"guest page with a price that is not a number",
       [](ArtikelAlltron& a) { a.Einkaufspreis = "auf Anfrage"; },
       false,
       {"Einkaufspreis ist keine Dezimalzahl ('auf Anfrage')"}},
      {"a shifted fact in place of the weight",
       [](ArtikelAlltron& a) { a.Gewicht = "Schwarz"; },
       true,
       {"Gewicht ist keine Dezimalzahl ('Schwarz')"}},
      {"no weight", [](ArtikelAlltron& a) { a.Gewicht.clear(); }, true, {}},
      {"several at once",
       [](ArtikelAlltron& a) {
         a.Artikelname.clear();
         a.Einkaufspreis.clear();
         // A negative price is present, so it is reported as not being a decimal and not as
         // missing.
         a.PreisUVP = "-5";
       },
       true,
       {"Name fehlt", "Einkaufspreis fehlt", "UVP ist keine Dezimalzahl ('-5')"}},
      {"the weight not read",
       [](ArtikelAlltron& a) {
         a.Gewicht.clear();
         // An empty weight alone gives no message, as the case "no weight" shows. This entry
         // produces the line, with its second part in the brackets.
         a.not_read.push_back({"Gewicht", "an seiner Stelle steht 'Kategorie'"});
       },
       true,
       {"Gewicht nicht gelesen (an seiner Stelle steht 'Kategorie')"}},
      {"the purchase price's element not on the page",
       [](ArtikelAlltron& a) {
         a.Einkaufspreis.clear();
         // The empty price already gives "Einkaufspreis fehlt", so the entry for the same field
         // must not add a second line.
         a.not_read.push_back({"Einkaufspreis", "nicht auf der Seite"});
       },
       true,
       {"Einkaufspreis fehlt"}},
      {"the name and the description not read",
       [](ArtikelAlltron& a) {
         a.Artikelname.clear();
         a.not_read.push_back({"Name", "nicht auf der Seite"});
         // The description has no "fehlt" message of its own, so its entry is reported, while the
         // one for the name is covered by "Name fehlt".
         a.not_read.push_back({"Kurzbeschreibung", "nicht auf der Seite"});
       },
       false,
       {"Name fehlt", "Kurzbeschreibung nicht gelesen (nicht auf der Seite)"}},
  };
  for (const auto& c : cases) {
    // Each case changes its own copy, so nothing carries over to the next.
    ArtikelAlltron a = Complete();
    c.change(a);
    EXPECT_EQ(MissingParts(a, c.logged_in), c.expected) << c.name;
  }
}

// Accepted are ASCII digits with at most one point, which needs a digit on both sides: "0.5"
// passes, ".5" and "5." do not. Blanks are not trimmed, and digits of other scripts are refused.
TEST(Completeness, PlainDecimals) {
  for (const char* yes : {"0", "7", "1499", "1499.00", "0.5", "12.345"}) {
    EXPECT_TRUE(IsPlainDecimal(yes)) << yes;
  }
  for (const char* no :
       {"", ".5", "5.", "1.2.3", "+1", "-1", "1e3", " 1", "1 ", "1'499", "1,5", "NaN", "٣"}) {
    EXPECT_FALSE(IsPlainDecimal(no)) << no;
  }
}

TEST(Completeness, KeepCompleteMovesTheRefusedArticlesToTheFailuresInOrder) {
  ArticlePages pages;
  // This failure exists before the filter runs. It must stay first, with the refused articles
  // added behind it.
  pages.failures.push_back({"http://shop/a", "1", "Status 503", false, false});
  ArtikelAlltron good = Complete();
  ArtikelAlltron no_price = Complete();
  no_price.Artikelnr = "2";
  no_price.Einkaufspreis.clear();
  ArtikelAlltron bad_uvp = Complete();
  bad_uvp.Artikelnr = "3";
  bad_uvp.PreisUVP = "x";
  // The good article stands in the middle, so a filter that dropped articles without their links
  // would leave it paired with the wrong address.
  pages.articles = {no_price, good, bad_uvp};
  pages.links = {"http://shop/2", "http://shop/g", "http://shop/3"};

  // The same pages are filtered again below as a guest, so this call must leave them unchanged.
  const ArticlePages kept = KeepComplete(pages, true);
  ASSERT_EQ(kept.articles.size(), 1u);
  EXPECT_EQ(kept.articles[0].Artikelnr, "1012345");
  EXPECT_EQ(kept.links, std::vector<std::string>{"http://shop/g"});
  ASSERT_EQ(kept.failures.size(), 3u);
  EXPECT_EQ(kept.failures[0].reason, "Status 503");
  EXPECT_EQ(kept.failures[1].link, "http://shop/2");
  EXPECT_EQ(kept.failures[1].artikelnr, "2");
  EXPECT_EQ(kept.failures[1].reason, "Einkaufspreis fehlt");
  // A missing price marks the page as changed; a price that is there but malformed, as in the
  // third article, does not.
  EXPECT_TRUE(kept.failures[1].page_changed);
  EXPECT_TRUE(kept.failures[1].incomplete);
  EXPECT_EQ(kept.failures[2].reason, "UVP ist keine Dezimalzahl ('x')");
  EXPECT_FALSE(kept.failures[2].page_changed);

  // As a guest the missing purchase price is expected.
  EXPECT_EQ(KeepComplete(pages, false).articles.size(), 2u);
}

// A field not read that the article can do without (the weight, the descriptions) keeps only
// itself from being written: the article goes on; the name or a price keeps it back whole.
TEST(Completeness, AFieldNotReadKeepsTheArticleBackOnlyWhenItNeedsIt) {
  ArticlePages pages;
  ArtikelAlltron no_weight = Complete();
  no_weight.Gewicht.clear();
  no_weight.not_read.push_back({"Gewicht", "an seiner Stelle steht 'Kategorie'"});
  ArtikelAlltron no_name = Complete();
  no_name.Artikelnr = "2";
  no_name.Artikelname.clear();
  no_name.Gewicht.clear();
  no_name.not_read = {{"Name", "nicht auf der Seite"}, {"Gewicht", "nicht auf der Seite"}};
  pages.articles = {no_weight, no_name};
  pages.links = {"http://shop/1", "http://shop/2"};
  const ArticlePages kept = KeepComplete(pages, true);
  ASSERT_EQ(kept.articles.size(), 1u);
  // The kept article still carries its note, so the unread weight can be reported although the
  // article goes on.
  EXPECT_EQ(UnreadParts(kept.articles[0]),
            std::vector<std::string>{"Gewicht nicht gelesen (an seiner Stelle steht 'Kategorie')"});
  ASSERT_EQ(kept.failures.size(), 1u);
  // Once the article is refused, all its messages are joined with a comma into one reason, the
  // harmless unread weight included.
  EXPECT_EQ(kept.failures[0].reason, "Name fehlt, Gewicht nicht gelesen (nicht auf der Seite)");
  EXPECT_TRUE(kept.failures[0].page_changed);
}

TEST(Completeness, APageShowingAnotherNumberFailsTheNumberAskedFor) {
  ArticlePages pages;
  ArtikelAlltron asked = Complete();
  // The number read from the page has a leading blank. It must still equal the "1012345" asked
  // for, and the message below shows the other number without the blank.
  asked.Artikelnr = " 1012345";
  ArtikelAlltron other = Complete();
  other.Artikelnr = " 1012399";
  other.Artikelname = "Nachfolger";
  ArtikelAlltron unknown_before = Complete();
  unknown_before.Artikelnr = " 1012377";
  pages.articles = {asked, other, unknown_before};
  pages.links = {"http://shop/a", "http://shop/b", "http://shop/c"};
  // Pages are matched to these entries by link. The third has no number, so there is nothing to
  // compare and its page is kept whatever it shows.
  const std::vector<FullQueryUrls> urls = {
      {"1012345", "http://shop/a", 1}, {"1012346", "http://shop/b", 1}, {"", "http://shop/c", 1}};
  const ArticlePages kept = KeepAskedFor(pages, urls);
  EXPECT_EQ(kept.links, (std::vector<std::string>{"http://shop/a", "http://shop/c"}));
  ASSERT_EQ(kept.failures.size(), 1u);
  // The failure carries the number asked for, 1012346; the number shown, 1012399, appears only in
  // the reason.
  EXPECT_EQ(kept.failures[0].artikelnr, "1012346");
  EXPECT_EQ(kept.failures[0].reason,
            "die Seite zeigt einen anderen Artikel: 1012399 'Nachfolger' (vielleicht ein "
            "Nachfolger)");
  EXPECT_TRUE(kept.failures[0].incomplete);
}

}  // namespace
}  // namespace orvandel::alltron
