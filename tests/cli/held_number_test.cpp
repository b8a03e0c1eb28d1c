// One shop number is one article: the shop shows its numbers with a blank in front
// (" 1012345"); an article the ERP holds under the number typed in without it is the one
// import and document update and use.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <ostream>
#include <string>
#include <vector>

#include "tests/cli/cli_fixture.h"

namespace orvandel::cli {
namespace {

using testing::Ran;

class HeldNumberTest : public testing::CommandLineTest {
 public:
  std::string Name(const std::string& nr) const {
    return nlohmann::json::parse(*erp.Article(nr)).at("Bezeichnung1").get<std::string>();
  }
  std::string ShopName() const { return shop.Find("1012345")->name; }
};

struct SpellingCase {
  const char* name;
  std::vector<std::string> held;  // the numbers the ERP holds, each named "von Hand"
  std::string out;
  std::vector<std::string> writes;
  std::string written;  // the number whose name the import wrote
};

void PrintTo(const SpellingCase& c, std::ostream* os) { *os << c.name; }

class SpellingTest : public HeldNumberTest, public ::testing::WithParamInterface<SpellingCase> {};

TEST_P(SpellingTest, ImportFindsTheArticleUnderTheSpellingTheErpHolds) {
  const SpellingCase& c = GetParam();
  const std::size_t sample = erp.ArticleCount();  // the sample data's own articles
  for (const auto& nr : c.held) {
    erp.PutArticle(R"({"ArtikelNr":")" + nr + R"(","Bezeichnung1":"von Hand"})");
  }
  const Ran r = Run({"import", "--fields", "Bezeichnung1", "1012345"});
  EXPECT_EQ(r.status, kOk) << r.err;
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(ErpWrites(), c.writes);
  EXPECT_EQ(erp.ArticleCount(), sample + (c.held.empty() ? 1u : c.held.size()));
  EXPECT_EQ(Name(c.written), ShopName());
  for (const auto& nr : c.held) {
    if (nr != c.written) {
      EXPECT_EQ(Name(nr), "von Hand") << nr;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Held, SpellingTest,
    ::testing::Values(
        SpellingCase{"WithoutTheBlank",
                     {"1012345"},
                     "OK\tArtikel '1012345' aktualisiert: Bezeichnung1 (in PROFFIX als '1012345', "
                     "ohne das Leerzeichen davor)\n1 Artikel: 1 aktualisiert.\n",
                     {"PUT /pxapi/v2/LAG/Artikel/1012345"},
                     "1012345"},
        // Both: the one an earlier import made from the shop.
        SpellingCase{
            "BothSpellings",
            {"1012345", " 1012345"},
            "OK\tArtikel '1012345' aktualisiert: Bezeichnung1\n1 Artikel: 1 aktualisiert.\n",
            {"PUT /pxapi/v2/LAG/Artikel/%201012345"},
            " 1012345"},
        SpellingCase{"Neither",
                     {},
                     "OK\tArtikel '1012345' erstellt (mit allen Feldern: --fields gilt nur für "
                     "bestehende Artikel).\n1 Artikel: 1 erstellt.\n",
                     {"POST /pxapi/v2/LAG/Artikel"},
                     " 1012345"}),
    [](const ::testing::TestParamInfo<SpellingCase>& info) { return info.param.name; });

TEST_F(HeldNumberTest, TheDryRunNamesTheNumberTheErpHolds) {
  erp.PutArticle(R"({"ArtikelNr":"1012345","Bezeichnung1":"von Hand"})");
  const Ran r = Run({"import", "--dry-run", "--fields", "Bezeichnung1", "1012345"});
  EXPECT_EQ(r.status, kOk) << r.err;
  EXPECT_EQ(r.out,
            "INFO\tArtikel '1012345' ändert (in PROFFIX als '1012345', ohne das Leerzeichen "
            "davor):\n"
            "\tBezeichnung1: von Hand → " +
                ShopName() +
                "\n"
                "1 Artikel: 1 ändert.\n");
  EXPECT_EQ(ErpWrites(), std::vector<std::string>{});
}

// When the ERP does not say whether it holds the number without the blank, an article
// under the shop's spelling might be a second one: nothing is written.
TEST_F(HeldNumberTest, AnUnansweredLookWithoutTheBlankWritesNothing) {
  const std::size_t sample = erp.ArticleCount();
  erp.ForceStatus(500, 1, R"({"Type":"ERROR","Message":"Kaputt","Fields":[]})", "application/json",
                  "LAG/Artikel/1012345");
  const Ran r = Run({"import", "1012345", "--report", "bericht.csv"});
  EXPECT_EQ(r.status, kSomeFailed) << r.err;
  EXPECT_EQ(r.out,
            "X\tArtikel '1012345' fehlgeschlagen: PROFFIX sagt nicht, ob es den Artikel unter "
            "'1012345' führt: Status: 500, Type: ERROR, Message: Kaputt\n"
            "1 Artikel: 1 fehlgeschlagen.\n");
  EXPECT_EQ(ErpWrites(), std::vector<std::string>{});
  EXPECT_EQ(erp.ArticleCount(), sample);
}

// The document's position names the article the ERP holds, and its line says so.
TEST_F(HeldNumberTest, TheDocumentsPositionIsTheArticleTheErpHolds) {
  erp.PutArticle(R"({"ArtikelNr":"1012345","Bezeichnung1":"von Hand"})");
  const std::size_t held = erp.ArticleCount();
  const Ran r = Run({"document", "--type", "OF", "--address", "1", "1012345:2"});
  EXPECT_EQ(r.status, kOk) << r.err;
  EXPECT_EQ(r.out,
            "OK\tArtikel '1012345' übernommen: Position 10, Menge 2; im Artikelstamm "
            "aktualisiert; in PROFFIX als '1012345', ohne das Leerzeichen davor.\n"
            "OK\tDas Dokument 'OF 1001' wurde erfolgreich erstellt.\n"
            "1 Artikel: 1 übernommen; Dokument 'OF 1001' erstellt.\n");
  EXPECT_EQ(erp.ArticleCount(), held);
  EXPECT_EQ(Name("1012345"), ShopName());
  const auto documents = erp.Documents();
  ASSERT_EQ(documents.size(), 1u);
  const auto position = nlohmann::json::parse(documents[0]).at("Positionen").at(0);
  EXPECT_EQ(position.at("Artikel").at("ArtikelNr"), "1012345");
}

}  // namespace
}  // namespace orvandel::cli
