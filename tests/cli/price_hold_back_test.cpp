// A price that would change by more than --max-price-change percent of what the ERP holds is
// not written; the article's other fields are.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "tests/cli/cli_fixture.h"

namespace orvandel::cli {
namespace {

using testing::Ran;

using testing::CatalogueArticle;

// The ERP got its articles from the shop as it was (seed); the shop's prices now.
class PriceHoldBackTest : public testing::CommandLineTest,
                          public ::testing::WithParamInterface<sim::FakeErp::PutLeftOut> {
 public:
  // The order matters: the way of the PUT is set before anything is written, then the import from
  // the seed shop fills the ERP with the old prices. A test that runs against the other shop
  // therefore meets prices that have changed.
  void SetUp() override {
    CommandLineTest::SetUp();
    erp.SetPutLeftOut(GetParam());
    ASSERT_FALSE(seed.Start());
    ASSERT_FALSE(now.Start());
    // 2000105 is not imported here, so that it is still new to the ERP in the tests.
    const Ran first = RunAt(seed.BaseUrl(), {"import", "2000101", "2000102", "2000103", "2000104",
                                             "2000106", "2000107"});
    ASSERT_EQ(first.status, kOk) << first.out << first.err;
    // Forgets the writes of this first import, so that ErpWrites gives only those of the test
    // itself.
    erp.ClearRecorded();
  }

  // The import created the articles under the shop's spelling with the blank in front, so the
  // blank is added here. The article must exist and the member must be a JSON number.
  double Held(const std::string& nr, const char* member) const {
    return nlohmann::json::parse(*erp.Article(" " + nr)).at(member).get<double>();
  }

  // The output lines, the report rows and the writes are all expected in this order.
  const std::vector<std::string> numbers = {"2000101", "2000102", "2000103", "2000104",
                                            "2000105", "2000106", "2000107"};
  // The third argument is the sales price (Verkaufspreis1), the fourth the purchase price
  // (Einkaufspreis). The shop is built anew for each test, as is the one below.
  sim::FakeShop seed{{CatalogueArticle("2000101", "Kabel A", "200.00", "100.00"),
                      CatalogueArticle("2000102", "Kabel B", "200.00", "100.00"),
                      CatalogueArticle("2000103", "Kabel C", "200.00", "100.00"),
                      CatalogueArticle("2000104", "Kabel D", "200.00", "0.00"),
                      CatalogueArticle("2000106", "Kabel alt", "200.00", "100.00"),
                      CatalogueArticle("2000107", "Kabel G", "100.00", "50.00")}};
  // The changes lie on both sides of the limit of 50 percent that holds without the option: 100 to
  // 149 is written, 100 to 151 is not. A fall counts by its size, so 100 to 40 is 60 percent and
  // held back as well.
  sim::FakeShop now{
      {CatalogueArticle("2000101", "Kabel A", "200.00", "149.00"),   // +49 %
       CatalogueArticle("2000102", "Kabel B", "200.00", "151.00"),   // +51 %
       CatalogueArticle("2000103", "Kabel C", "200.00", "40.00"),    // -60 %
       CatalogueArticle("2000104", "Kabel D", "200.00", "151.00"),   // from 0
       CatalogueArticle("2000105", "Kabel E", "200.00", "151.00"),   // new
       CatalogueArticle("2000106", "Kabel neu", "200.00", "10.00"),  // -90 %, new name
       CatalogueArticle("2000107", "Kabel G", "300.00", "50.00")}};  // sales price +200 %
};

// The three runs build on each other: the dry run must leave the ERP as it was for the import, and
// the last run needs the prices the import held back.
TEST_P(PriceHoldBackTest, APriceThatJumpsIsHeldBackAndTheOtherFieldsAreWritten) {
  std::vector<std::string> dry = {"import", "--dry-run"};
  dry.insert(dry.end(), numbers.begin(), numbers.end());
  const Ran plan = RunAt(now.BaseUrl(), dry);
  // A price held back makes the run fail even when nothing would be written anyway.
  EXPECT_EQ(plan.status, kSomeFailed) << plan.err;
  // From 0.00 no percentage can be worked out, and 2000105 has no old price at all; neither is
  // held back. 2000106 shows both parts in one entry: the price held back and the name that still
  // changes.
  EXPECT_EQ(plan.out,
            "INFO\tArtikel '2000101' ändert:\n"
            "\tEinkaufspreis: 100.00 → 149.00\n"
            "X\tArtikel '2000102' Preis zurückgehalten: Einkaufspreis 100.00 → 151.00 (+51.0 %, "
            "mehr als 50 %); sonst unverändert.\n"
            "X\tArtikel '2000103' Preis zurückgehalten: Einkaufspreis 100.00 → 40.00 (-60.0 %, "
            "mehr als 50 %); sonst unverändert.\n"
            "INFO\tArtikel '2000104' ändert:\n"
            "\tEinkaufspreis: 0.00 → 151.00\n"
            "INFO\tArtikel '2000105' neu.\n"
            "X\tArtikel '2000106' Preis zurückgehalten: Einkaufspreis 100.00 → 10.00 (-90.0 %, "
            "mehr als 50 %); ändert:\n"
            "\tBezeichnung1: Kabel alt → Kabel neu\n"
            "X\tArtikel '2000107' Preis zurückgehalten: Verkaufspreis1 100.00 → 300.00 (+200.0 "
            "%, mehr als 50 %); sonst unverändert.\n"
            "7 Artikel: 1 neu, 2 ändert, 4 Preis zurückgehalten.\n");
  EXPECT_EQ(ErpWrites(), std::vector<std::string>{});

  std::vector<std::string> args = {"import", "--report", "bericht.csv"};
  args.insert(args.end(), numbers.begin(), numbers.end());
  const Ran r = RunAt(now.BaseUrl(), args);
  EXPECT_EQ(r.status, kSomeFailed) << r.err;
  // The summary counts each article once: 2000106 is among the four held back, not among the
  // updated, although its name was written. So 1 + 2 + 4 gives the 7.
  EXPECT_EQ(r.out,
            "OK\tArtikel '2000101' aktualisiert: Einkaufspreis\n"
            "X\tArtikel '2000102' Preis zurückgehalten: Einkaufspreis 100.00 → 151.00 (+51.0 %, "
            "mehr als 50 %); sonst unverändert.\n"
            "X\tArtikel '2000103' Preis zurückgehalten: Einkaufspreis 100.00 → 40.00 (-60.0 %, "
            "mehr als 50 %); sonst unverändert.\n"
            "OK\tArtikel '2000104' aktualisiert: Einkaufspreis\n"
            "OK\tArtikel '2000105' erstellt.\n"
            "X\tArtikel '2000106' Preis zurückgehalten: Einkaufspreis 100.00 → 10.00 (-90.0 %, "
            "mehr als 50 %); aktualisiert: Bezeichnung1\n"
            "X\tArtikel '2000107' Preis zurückgehalten: Verkaufspreis1 100.00 → 300.00 (+200.0 "
            "%, mehr als 50 %); sonst unverändert.\n"
            "7 Artikel: 1 erstellt, 2 aktualisiert, 4 Preis zurückgehalten.\n");
  // Felder lists only what was written, so it is empty for 2000102 and holds Bezeichnung1 for
  // 2000106. The price held back stands in Meldung, quoted because the text contains a comma.
  EXPECT_EQ(ReadFile("bericht.csv"),
            "ArtikelNr,Ergebnis,Felder,Meldung\n"
            "2000101,aktualisiert,Einkaufspreis,\n"
            "2000102,Preis zurückgehalten,,\"Einkaufspreis 100.00 → 151.00 (+51.0 %, mehr als "
            "50 %)\"\n"
            "2000103,Preis zurückgehalten,,\"Einkaufspreis 100.00 → 40.00 (-60.0 %, mehr als 50 "
            "%)\"\n"
            "2000104,aktualisiert,Einkaufspreis,\n"
            "2000105,erstellt,Bezeichnung1 Bezeichnung2 Bezeichnung3 Verkaufspreis1 Steuercode1 "
            "Gewicht EinheitLager EinheitRechnung Einkaufspreis Waehrung Ertragskonto Steuercode "
            "KeinBestand,\n"
            "2000106,Preis zurückgehalten,Bezeichnung1,\"Einkaufspreis 100.00 → 10.00 (-90.0 %, "
            "mehr als 50 %)\"\n"
            "2000107,Preis zurückgehalten,,\"Verkaufspreis1 100.00 → 300.00 (+200.0 %, mehr als "
            "50 %)\"\n");
  // Only the articles with something to write were sent.
  EXPECT_EQ(ErpWrites(),
            (std::vector<std::string>{
                "PUT /pxapi/v2/LAG/Artikel/%202000101", "PUT /pxapi/v2/LAG/Artikel/%202000104",
                "POST /pxapi/v2/LAG/Artikel", "PUT /pxapi/v2/LAG/Artikel/%202000106"}));
  // The held-back price goes back as the ERP holds it, under either way of the PUT.
  const auto put = nlohmann::json::parse(Bodies("PUT", "/pxapi/v2/LAG/Artikel/%202000106").at(0));
  // The shop asks 10 now; sending that along with the new name would slip the price past the
  // check.
  EXPECT_EQ(put.at("Einkaufspreis"), 100);
  EXPECT_EQ(put.at("Bezeichnung1"), "Kabel neu");

  struct Row {
    const char* nr;
    const char* member;
    double held;
  };
  // Reads the stored articles back, since the right requests alone do not show what the ERP holds
  // afterwards. The sales price of 2000106 is there to show that the PUT for its name left the
  // other price at 200.
  for (const Row& row :
       {Row{"2000101", "Einkaufspreis", 149}, Row{"2000102", "Einkaufspreis", 100},
        Row{"2000103", "Einkaufspreis", 100}, Row{"2000104", "Einkaufspreis", 151},
        Row{"2000105", "Einkaufspreis", 151}, Row{"2000106", "Einkaufspreis", 100},
        Row{"2000106", "Verkaufspreis1", 200}, Row{"2000107", "Verkaufspreis1", 100}}) {
    EXPECT_EQ(Held(row.nr, row.member), row.held) << row.nr << " " << row.member;
  }
  EXPECT_EQ(nlohmann::json::parse(*erp.Article(" 2000106")).at("Bezeichnung1"), "Kabel neu");

  // 0 turns the check off: the prices held back are written now.
  erp.ClearRecorded();
  // These three still hold their old prices from the import above, so each has exactly one price
  // to write.
  const Ran off =
      RunAt(now.BaseUrl(), {"import", "--max-price-change", "0", "2000102", "2000103", "2000107"});
  // With nothing held back the run is a success again.
  EXPECT_EQ(off.status, kOk) << off.err;
  EXPECT_EQ(off.out,
            "OK\tArtikel '2000102' aktualisiert: Einkaufspreis\n"
            "OK\tArtikel '2000103' aktualisiert: Einkaufspreis\n"
            "OK\tArtikel '2000107' aktualisiert: Verkaufspreis1\n"
            "3 Artikel: 3 aktualisiert.\n");
  EXPECT_EQ(Held("2000102", "Einkaufspreis"), 151);
  EXPECT_EQ(Held("2000103", "Einkaufspreis"), 40);
  EXPECT_EQ(Held("2000107", "Verkaufspreis1"), 300);
  ExpectSessionsClosed({{"LAG"}});
}

// A larger limit lets the change through; the change of exactly the limit is written.
TEST_P(PriceHoldBackTest, TheLimitIsTheLargestChangeWritten) {
  // 100 to 151 is exactly 51 percent and passes, so only a change above the limit is held back.
  // 100 to 40 is 60 percent and stays held.
  const Ran r = RunAt(now.BaseUrl(), {"import", "--max-price-change", "51", "2000102", "2000103"});
  EXPECT_EQ(r.status, kSomeFailed) << r.err;
  // The message names the limit given on the command line, here 51 instead of 50.
  EXPECT_EQ(r.out,
            "OK\tArtikel '2000102' aktualisiert: Einkaufspreis\n"
            "X\tArtikel '2000103' Preis zurückgehalten: Einkaufspreis 100.00 → 40.00 (-60.0 %, "
            "mehr als 51 %); sonst unverändert.\n"
            "2 Artikel: 1 aktualisiert, 1 Preis zurückgehalten.\n");
  EXPECT_EQ(Held("2000102", "Einkaufspreis"), 151);
}

// The document's write into the article master holds the price back too; the article is a
// position all the same, and the run fails so that a person looks.
TEST_P(PriceHoldBackTest, TheDocumentsArticleWriteHoldsThePriceBack) {
  const Ran r =
      RunAt(now.BaseUrl(), {"document", "--type", "OF", "--address", "1", "2000101", "2000102"});
  EXPECT_EQ(r.status, kSomeFailed) << r.err;
  // Both articles become positions, numbered 10 and 20. Only the part about the article master
  // differs: 49 percent is written, 51 percent is held back.
  EXPECT_EQ(r.out,
            "OK\tArtikel '2000101' übernommen: Position 10, Menge 1; im Artikelstamm "
            "aktualisiert.\n"
            "OK\tArtikel '2000102' übernommen: Position 20, Menge 1; im Artikelstamm Preis "
            "zurückgehalten: Einkaufspreis 100.00 → 151.00 (+51.0 %, mehr als 50 %).\n"
            "OK\tDas Dokument 'OF 1001' wurde erfolgreich erstellt.\n"
            "2 Artikel: 2 übernommen; Dokument 'OF 1001' erstellt.\n");
  EXPECT_EQ(Held("2000102", "Einkaufspreis"), 100);
}

// A free position carries the prices itself: where the shop's price was held back, the one
// the ERP holds.
TEST_P(PriceHoldBackTest, AFreePositionCarriesThePriceTheErpHolds) {
  // 2000107 is included because its sales price is the one held back, while the other two differ
  // in the purchase price.
  const Ran r = RunAt(now.BaseUrl(), {"document", "--type", "OF", "--address", "1", "--free",
                                      "2000101", "2000102", "2000107"});
  EXPECT_EQ(r.status, kSomeFailed) << r.err;
  const auto documents = erp.Documents();
  // An assertion that stops the test, because documents[0] is read next.
  ASSERT_EQ(documents.size(), 1u) << r.out;
  const auto positions = nlohmann::json::parse(documents[0]).at("Positionen");
  ASSERT_EQ(positions.size(), 3u);
  // The purchase price is compared as text with two decimals, the sales price as a number, which
  // is how the position carries them.
  struct Row {
    const char* name;
    const char* einkaufspreis;
    double preis;
  };
  // Kabel A has the shop's new 149.00, as 49 percent is within the limit. Kabel B keeps 100.00
  // instead of 151.00, and Kabel G is sold at 100 instead of 300.
  const Row rows[] = {
      {"Kabel A", "149.00", 200}, {"Kabel B", "100.00", 200}, {"Kabel G", "50.00", 100}};
  // The positions follow the order of the numbers in the call.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(positions[i].at("Bezeichnung1"), rows[i].name);
    EXPECT_EQ(positions[i].at("Einkaufspreis"), rows[i].einkaufspreis) << rows[i].name;
    EXPECT_EQ(positions[i].at("EinkaufspreisSW"), rows[i].einkaufspreis) << rows[i].name;
    EXPECT_EQ(positions[i].at("PreisFW"), rows[i].preis) << rows[i].name;
  }
}

// Runs each test of the fixture once for every way of the PUT, so a price held back has to survive
// them all.
INSTANTIATE_TEST_SUITE_P(Put, PriceHoldBackTest, testsupport::kBothPutWays,
                         testsupport::PutWayName);

// Kept apart from the fixture above: these tests do not depend on the way of the PUT and need no
// second shop.
class MaxPriceChangeArgumentTest : public testing::CommandLineTest {};

// The nightly update from the ERP's own articles holds a price back the same way (the sample
// data's 1060504 holds last year's prices, 6 and 9 % below today's).
TEST_F(MaxPriceChangeArgumentTest, TheUpdateFromTheErpHoldsBackToo) {
  // A copy of the whole article taken before the run, so the comparison at the end covers every
  // member and not only the prices.
  const std::string held = *erp.Article(" 1060504");
  // No numbers are given; the articles come from the ERP. With a limit of 5 both prices are held
  // back: 109 to 119 is 9.2 percent, 79 to 84 is 6.3.
  const Ran r = Run({"import", "--from-erp", "--fields", "Einkaufspreis,Verkaufspreis1",
                     "--max-price-change", "5"});
  EXPECT_EQ(r.status, kSomeFailed) << r.err;
  // Searched for within the output, because the other articles have lines of their own.
  EXPECT_NE(r.out.find("X\tArtikel '1060504' Preis zurückgehalten: Verkaufspreis1 109.00 → "
                       "119.00 (+9.2 %, mehr als 5 %); Einkaufspreis 79.00 → 84.00 (+6.3 %, "
                       "mehr als 5 %); sonst unverändert.\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("7 Artikel: 1 unverändert, 1 Preis zurückgehalten, 5 nicht im Shop.\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(ErpWrites(), std::vector<std::string>{});
  EXPECT_EQ(*erp.Article(" 1060504"), held);
}

// -1 and 1001 lie just outside the range. The rest shows that the whole text must be a number: no
// fraction, sign for percent, word or blank in front, and an empty value is not taken as 0, which
// would turn the check off.
TEST_F(MaxPriceChangeArgumentTest, OnlyAWholeNumberFromZeroToAThousandIsTaken) {
  for (const char* wrong : {"-1", "1001", "5.5", "50%", "", "fünfzig", " 50"}) {
    const Ran r = Run({"import", "--max-price-change", wrong, "1012345"});
    EXPECT_EQ(r.status, kUsage) << wrong;
    EXPECT_EQ(r.err, std::string("Fehler im Aufruf: --max-price-change: ungültige Prozentzahl '") +
                         wrong +
                         "' (eine ganze Zahl von 0 bis 1000; 0 schaltet die Prüfung aus).\n"
                         "Hilfe mit: orvandel --help\n")
        << wrong;
    EXPECT_EQ(r.out, "");
  }
  // The call is refused before any request reaches the ERP.
  EXPECT_EQ(erp.Recorded().size(), 0u);
  EXPECT_NE(Run({"--help"})
                .out.find("  --max-price-change PROZENT\n"
                          "                   hält einen Einkaufs- oder Verkaufspreis "
                          "zurück, der sich\n"),
            std::string::npos);
  // Only the commands that write into the article master take it.
  const Ran exporting = Run({"export", "--max-price-change", "10", "1012345"});
  // For export the option counts as unknown, even with a valid value.
  EXPECT_EQ(exporting.status, kUsage);
  EXPECT_EQ(exporting.err,
            "Fehler im Aufruf: unbekannte Option '--max-price-change'.\n"
            "Hilfe mit: orvandel --help\n");
}

}  // namespace
}  // namespace orvandel::cli
