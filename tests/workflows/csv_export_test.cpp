/*
 * Runs WriteCsv against a simulated shop and compares the exported file and the console output
 * with exact texts. The tests pick articles, pass the shop's address, then read
 * export-alltron-artikel.csv from the working directory together with the captured out and err.
 * The expected output follows the order of a run: login, one progress line per pick, logout, then
 * the result line, which is missing when the file could not be created.
 */
#include "workflows/csv_export.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/workflows/workflow_fixture.h"

namespace orvandel::csvexport {
namespace {

using testsupport::WorkflowTest;

const std::string kHeader =
    "ArtikelNr,Bezeichnung1,Bezeichnung2,Bezeichnung3,Bezeichnung4,Bezeichnung5,Einkaufspreis,"
    "Verkaufspreis1,Gewicht,Waehrung,Steuercode\n";

// The count is of records written, not of picks: the same article picked twice gives Done(1). The
// last full stop stands outside the coloured part.
std::string Done(int n) {
  return text::Colorize(32, std::to_string(n) +
                                " Artikel erfolgreich in CSV 'export-alltron-artikel.csv' "
                                "geschrieben.") +
         ".\n";
}

using CsvExportTest = WorkflowTest;

TEST_F(CsvExportTest, TrickyFieldsAreQuotedOnlyWhereNeeded) {
  WriteCsv({Pick("2000001"), Pick("2000002")}, shop.BaseUrl());

  // Leading blank of the page's article number, commas, doubled quotes, umlauts bare, empty
  // fields as nothing, the lone "\." quoted.
  const std::string quoted =
      "\" 2000001\",\"Kabel \"\"Pro\"\", 2 m\",\"Länge 2 m,Stecker \"\"C\"\",\",,,,,,,CHF,101\n";
  const std::string odd = "\" 2000002\",Maus ÄÖÜ,\",\",,,,19.00,29.90,\"\\.\",CHF,101\n";
  const std::string file = ReadFile("export-alltron-artikel.csv");
  // Either order of the two records passes, while the progress lines below must follow the order
  // of the picks.
  EXPECT_TRUE(file == kHeader + quoted + odd || file == kHeader + odd + quoted) << file;
  EXPECT_EQ(out.str(), LoginLine() + ProgressLine("2000001") + ProgressLine("2000002") +
                           LogoutLine() + Done(2));
  EXPECT_EQ(err.str(), "");
  ExpectSessionsClosed({});
}

// A shop text a spreadsheet would run as a formula is written so that it reads as text, a
// price stays a value.
TEST_F(CsvExportTest, AShopTextThatBeginsLikeAFormulaReadsAsText) {
  // The copy keeps the sample's prices and weight, which is where 1189.50, 1499.00 and 1.37 in the
  // expected record come from.
  sim::ShopArticle a = sim::SampleCatalogue().front();
  a.id = "2000003";
  a.name = "=HYPERLINK(\"http://boese.example\",\"Treiber\")";
  a.short_description = "-20 % Rabatt, @home";
  sim::FakeShop formulas{{a}};
  ASSERT_FALSE(formulas.Start());
  workflows::SearchSuggestionAlltron pick;
  pick.Name = a.name;
  pick.Link = a.Link();
  pick.ArticleId = a.id;
  pick.Amount = 1;
  WriteCsv({pick}, formulas.BaseUrl());
  // The apostrophe goes in front of the finished field, before quoting. The description is split
  // at its comma and joined again without the blank, each part ending in a comma, so "@home"
  // stands inside the field and gets no apostrophe of its own.
  EXPECT_EQ(ReadFile("export-alltron-artikel.csv"),
            kHeader +
                "\" 2000003\",\"'=HYPERLINK(\"\"http://boese.example\"\",\"\"Treiber\"\")\","
                "\"'-20 % Rabatt,@home,\",,,,1189.50,1499.00,1.37,CHF,101\n");
  EXPECT_EQ(err.str(), "");
}

TEST_F(CsvExportTest, AnArticleChosenTwiceIsOneRecordAndAnOldFileIsReplaced) {
  // Far longer than the new export, so leftover bytes would show if the old content were not fully
  // replaced.
  WriteFile(std::string(5000, 'x'), "export-alltron-artikel.csv");
  WriteCsv({Pick("2000002"), Pick("2000002")}, shop.BaseUrl());
  EXPECT_EQ(ReadFile("export-alltron-artikel.csv"),
            kHeader + "\" 2000002\",Maus ÄÖÜ,\",\",,,,19.00,29.90,\"\\.\",CHF,101\n");
  EXPECT_EQ(out.str(), LoginLine() + ProgressLine("2000002") + ProgressLine("2000002") +
                           LogoutLine() + Done(1));
  // The export is the sole entry, so no temporary file may stay behind.
  EXPECT_EQ(Files(), (std::vector<std::string>{"export-alltron-artikel.csv"}));
}

TEST_F(CsvExportTest, AnEmptySelectionStillLogsInAndWritesTheHeader) {
  WriteCsv({}, shop.BaseUrl());
  EXPECT_EQ(ReadFile("export-alltron-artikel.csv"), kHeader);
  // Choosing nothing counts as a success with 0 articles, unlike a selection of which the shop
  // delivers nothing.
  EXPECT_EQ(out.str(), LoginLine() + LogoutLine() + Done(0));
  ExpectSessionsClosed({});
}

TEST_F(CsvExportTest, AFileThatCannotBeWrittenIsLoggedAndTheRunGoesBackToTheMenu) {
  // A folder that is not empty occupies the export's name, so no file can be created or moved
  // there.
  std::filesystem::create_directories("export-alltron-artikel.csv/belegt");
  WriteCsv({Pick("2000002")}, shop.BaseUrl());  // returns: no exit
  EXPECT_EQ(out.str(), LoginLine() + ProgressLine("2000002") + LogoutLine());
  const std::string log = testsupport::WithoutLogStamps(err.str());
  EXPECT_TRUE(log.starts_with("Cannot create fileopen export-alltron-artikel.csv: ")) << log;
  EXPECT_TRUE(std::filesystem::is_directory("export-alltron-artikel.csv/belegt"));
  EXPECT_EQ(Files(), (std::vector<std::string>{"export-alltron-artikel.csv"}));
  ExpectSessionsClosed({});
}

TEST_F(CsvExportTest, WhenTheShopDeliversNoneOfTheArticlesTheLastExportStays) {
  WriteFile("ArtikelNr\n2000001\n", "export-alltron-artikel.csv");
  auto gone = Pick("2000002");
  // The number is one the shop knows; the link is what leads to no article.
  gone.Link = "/de/p/nicht-mehr-im-sortiment-2000002";
  WriteCsv({gone}, shop.BaseUrl());
  EXPECT_EQ(ReadFile("export-alltron-artikel.csv"), "ArtikelNr\n2000001\n");
  EXPECT_TRUE(
      out.str().ends_with(LogoutLine() + text::TagX() +
                          text::Colorize(31,
                                         "Der Shop hat keinen der 1 Artikel geliefert; "
                                         "'export-alltron-artikel.csv' bleibt unverändert.") +
                          "\n"))
      << out.str();
  EXPECT_EQ(out.str().find("erfolgreich"), std::string::npos);
  EXPECT_EQ(Files(), (std::vector<std::string>{"export-alltron-artikel.csv"}));
}

}  // namespace
}  // namespace orvandel::csvexport
