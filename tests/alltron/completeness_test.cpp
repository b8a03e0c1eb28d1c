/*
 * Checks the rules for which article records are kept, on records built in memory and without a
 * shop. Each case starts from a complete article and damages single fields, then compares the
 * messages from MissingParts. KeepComplete applies the same messages to a whole set of pages and
 * moves the refused articles to the failures.
 */
#include <gtest/gtest.h>

#include "alltron/alltron.h"

namespace orvandel::alltron {
namespace {

ArtikelAlltron Complete() {
  ArtikelAlltron a;
  a.Artikelnr = "1012345";
  a.Artikelname = "Lenovo ThinkPad T14 Gen 4";
  a.PreisUVP = "1499.00";
  a.Einkaufspreis = "1189.50";
  a.Gewicht = "1.42";
  return a;
}

TEST(Completeness, WhichFieldMissingGivesWhichMessage) {
  // The login state matters only for an empty purchase price, which is accepted from a guest. A
  // price that is present but not a number is reported either way. An empty weight is accepted, a
  // weight that is not a number is not.
  const struct {
    const char* name;
    void (*change)(ArtikelAlltron&);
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
         // Three faults at once fix the order of the messages: name, purchase price, recommended
         // price. A sign is not part of a plain decimal, so "-5" is refused.
         a.Artikelname.clear();
         a.Einkaufspreis.clear();
         a.PreisUVP = "-5";
       },
       true,
       {"Name fehlt", "Einkaufspreis fehlt", "UVP ist keine Dezimalzahl ('-5')"}},
  };
  for (const auto& c : cases) {
    ArtikelAlltron a = Complete();
    c.change(a);
    EXPECT_EQ(MissingParts(a, c.logged_in), c.expected) << c.name;
  }
}

TEST(Completeness, PlainDecimals) {
  for (const char* yes : {"0", "7", "1499", "1499.00", "0.5", "12.345"}) {
    EXPECT_TRUE(IsPlainDecimal(yes)) << yes;
  }
  // A point needs digits on both sides, and nothing is trimmed. The last value is a digit outside
  // ASCII, which does not count as one.
  for (const char* no :
       {"", ".5", "5.", "1.2.3", "+1", "-1", "1e3", " 1", "1 ", "1'499", "1,5", "NaN", "٣"}) {
    EXPECT_FALSE(IsPlainDecimal(no)) << no;
  }
}

TEST(Completeness, KeepCompleteMovesTheRefusedArticlesToTheFailuresInOrder) {
  ArticlePages pages;
  pages.failures.push_back({"http://shop/a", "1", "Status 503", false, false});
  ArtikelAlltron good = Complete();
  ArtikelAlltron no_price = Complete();
  no_price.Artikelnr = "2";
  no_price.Einkaufspreis.clear();
  ArtikelAlltron bad_uvp = Complete();
  bad_uvp.Artikelnr = "3";
  bad_uvp.PreisUVP = "x";
  pages.articles = {no_price, good, bad_uvp};
  // Each link belongs to the article at the same index. The good article stands in the middle, so
  // dropping its neighbours must remove their links too, or it would end up with the wrong one.
  pages.links = {"http://shop/2", "http://shop/g", "http://shop/3"};

  const ArticlePages kept = KeepComplete(pages, true);
  ASSERT_EQ(kept.articles.size(), 1u);
  EXPECT_EQ(kept.articles[0].Artikelnr, "1012345");
  EXPECT_EQ(kept.links, std::vector<std::string>{"http://shop/g"});
  ASSERT_EQ(kept.failures.size(), 3u);
  EXPECT_EQ(kept.failures[0].reason, "Status 503");
  EXPECT_EQ(kept.failures[1].link, "http://shop/2");
  EXPECT_EQ(kept.failures[1].artikelnr, "2");
  EXPECT_EQ(kept.failures[1].reason, "Einkaufspreis fehlt");
  EXPECT_TRUE(kept.failures[1].page_changed);
  EXPECT_TRUE(kept.failures[1].incomplete);
  EXPECT_EQ(kept.failures[2].reason, "UVP ist keine Dezimalzahl ('x')");
  // A missing field marks the page as changed, while a value that is present but not a number does
  // not.
  EXPECT_FALSE(kept.failures[2].page_changed);

  // As a guest the missing purchase price is expected.
  EXPECT_EQ(KeepComplete(pages, false).articles.size(), 2u);
}

}  // namespace
}  // namespace orvandel::alltron
