/*
 * Pins down the exact JSON of articles and documents sent to the ERP, and the requests that carry
 * it. The mapping tests need no server: they store defaults in the configuration, cast supplier
 * articles and compare the result of ToJson byte for byte, member order included. The write tests
 * connect to the fake ERP, create and update articles there, and then read back the paths and
 * bodies it recorded.
 */
#include "proffix/document.h"

#include <gtest/gtest.h>

#include "proffix/article_mapping.h"
#include "proffix/lookups.h"
#include "tests/configurator/config_fixture.h"
#include "tests/proffix/configured_erp_fixture.h"

namespace orvandel::proffix {
namespace {

// tm counts years from 1900 and months from 0. With tm_isdst at -1, mktime works out summer time
// itself, so the expected "Datum" texts hold in any time zone.
std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

// The name holds the characters that ToJson must escape, and the short description has a comma,
// which the mapping turns from "eins, zwei" into "eins,zwei,".
alltron::ArtikelAlltron Article(std::string nr, double menge, std::string uvp = "1299.00") {
  alltron::ArtikelAlltron a;
  a.Artikelnr = std::move(nr);
  a.Artikelname = "Name <&>";
  a.Kurzbeschreibung = "eins, zwei";
  a.PreisUVP = std::move(uvp);
  a.Gewicht = "2.5";
  a.Einkaufspreis = "999.90";
  a.Menge = menge;
  return a;
}

class MappingTest : public testing::ConfigDirTest {
 protected:
  // The base class goes first, then the defaults are stored. "0" and empty text stand for no
  // default and give an empty record in the document. The tax code and account are stored as
  // integers but come out as texts, "101" and "7000".
  void SetUp() override {
    ConfigDirTest::SetUp();
    configurator::Set("Standard.Dokument.Kondition", std::string("0"));
    configurator::Set("Standard.Dokument.Lieferart", std::string(""));
    configurator::Set("Standard.Artikel.Steuercode", std::int64_t{101});
    configurator::Set("Standard.Artikel.Ertragskonto", std::int64_t{7000});
  }
};

// Unlike the other records, which shrink to {} when empty, the currency is written with all its
// members.
const std::string kWaehrungEmpty =
    R"("Waehrung":{"WaehrungNr":"","Bezeichnung":"","Kurs":0,"Verhaeltnis":0,"Rundung":0,)"
    R"("ErstelltAm":"","ErstelltVon":"","GeaendertAm":"","GeaendertVon":""})";
// Must stay below kWaehrungEmpty: globals in one source file are initialised in the order they are
// defined, and this one reads the other.
const std::string kEmptyArtikel = R"({"Steuercode1":{},"EinheitLager":{},"EinheitRechnung":{},)" +
                                  kWaehrungEmpty + R"(,"Ertragskonto":{},"Steuercode":{}})";

TEST_F(MappingTest, ArticleCarriesTheConfiguredDefaults) {
  EXPECT_EQ(ToJson(CastAlltronArtikel(Article("AB/12", 1))),
            R"({"ArtikelNr":"AB/12","Bezeichnung1":"Name \u003c\u0026\u003e",)"
            R"("Bezeichnung2":"eins,zwei,","Verkaufspreis1":"1299.00",)"
            R"("Steuercode1":{"SteuercodeNr":"101"},"Gewicht":"2.5",)"
            R"("EinheitLager":{"EinheitNr":"STK"},"EinheitRechnung":{"EinheitNr":"STK"},)"
            R"("Einkaufspreis":"999.90","Waehrung":{"WaehrungNr":"CHF","Bezeichnung":"","Kurs":0,)"
            R"("Verhaeltnis":0,"Rundung":0,"ErstelltAm":"","ErstelltVon":"","GeaendertAm":"",)"
            R"("GeaendertVon":""},"Ertragskonto":{"KontoNr":"7000"},)"
            R"("Steuercode":{"SteuercodeNr":"101"},"KeinBestand":true})");
}

TEST_F(MappingTest, ArticlePositionsAndEmptyDefaults) {
  const std::time_t when = LocalTime(2026, 3, 2, 9, 5, 3);
  // Positions are numbered 10, 20 and so on. The quantity 2.5 is written, but the 0 of the second
  // article leaves "Menge" out. substr(1) drops the opening brace of kEmptyArtikel, so that its
  // members can follow ArtikelNr inside the same object.
  EXPECT_EQ(ToJson(CastToOfferteArtikel({Article("A1", 2.5), Article("A2", 0)}, "AB", 17, when)),
            R"({"Adresse":{"AdressNr":17},"Datum":"2026-03-02 09:05:03",)"
            R"("Dokumenttyp":{"DokumenttypNr":"AB"},"Kondition":{},"Lieferart":{},"Positionen":[)"
            R"({"PositionNr":10,"Artikel":{"ArtikelNr":"A1",)" +
                kEmptyArtikel.substr(1) +
                R"(,"Menge":2.5,"Positionstyp":1,"Rechnen":true,"Ertragskonto":{},)"
                R"("Steuercode":{},"Steuercode1":{}},)"
                R"({"PositionNr":20,"Artikel":{"ArtikelNr":"A2",)" +
                kEmptyArtikel.substr(1) +
                R"(,"Positionstyp":1,"Rechnen":true,"Ertragskonto":{},)"
                R"("Steuercode":{},"Steuercode1":{}}]})");
  // Without articles "Positionen" is left out altogether, and address number 0 gives an empty
  // record.
  EXPECT_EQ(ToJson(CastToOfferteArtikel({}, "OF", 0, when)),
            R"({"Adresse":{},"Datum":"2026-03-02 09:05:03","Dokumenttyp":{"DokumenttypNr":"OF"},)"
            R"("Kondition":{},"Lieferart":{}})");
}

TEST_F(MappingTest, FreePositionsTakeQuantityOneAndAPriceOnlyWhenItIsANumber) {
  const std::time_t when = LocalTime(2026, 12, 31, 23, 59, 58);
  // Stored as text but written as the number 5, while Lieferart remains text.
  configurator::Set("Standard.Dokument.Kondition", std::string("5"));
  configurator::Set("Standard.Dokument.Lieferart", std::string("POST"));
  const std::string position_tail =
      R"(,"Gewicht":"2.5","EinkaufspreisSW":"999.90","Ertragskonto":{},)"
      R"("Steuercode":{"SteuercodeNr":"101"},"Steuercode1":{"SteuercodeNr":"101"},)"
      R"("Einkaufspreis":"999.90"})";
  const std::string texts =
      R"(,"Menge":1,"Positionstyp":2,"Bezeichnung1":"Name \u003c\u0026\u003e",)"
      R"("Bezeichnung2":"eins,zwei,")";
  // The articles ask for 3 pieces, yet each free position has quantity 1. "1299.00" becomes the
  // number 1299 in PreisFW; "1'299.00" and the empty text are no plain decimals, so those two
  // positions have no PreisFW rather than a price of 0. The purchase price stays a text
  // throughout.
  EXPECT_EQ(ToJson(CastToOfferteFreePosition(
                {Article("A1", 3, "1299.00"), Article("A2", 3, "1'299.00"), Article("A3", 3, "")},
                "OF", 4, when)),
            R"({"Adresse":{"AdressNr":4},"Datum":"2026-12-31 23:59:58",)"
            R"("Dokumenttyp":{"DokumenttypNr":"OF"},"Kondition":{"KonditionNr":5},)"
            R"("Lieferart":{"LieferartNr":"POST"},"Positionen":[)"
            R"({"PositionNr":10,"Artikel":)" +
                kEmptyArtikel + texts + R"(,"PreisFW":1299)" + position_tail +
                R"(,{"PositionNr":20,"Artikel":)" + kEmptyArtikel + texts + position_tail +
                R"(,{"PositionNr":30,"Artikel":)" + kEmptyArtikel + texts + position_tail + "]}");
}

using ArticleWriteTest = testsupport::ConfiguredErpFixture;

TEST_F(ArticleWriteTest, NumbersWithASlashStayOnePathSegment) {
  auto [client, err] = Connect({"LAG"});
  ASSERT_FALSE(err);
  Artikel a;
  a.ArtikelNr = "AB/12";
  a.Bezeichnung1 = "Neu";
  // A bare slash would split the number into two path segments and address something else, so it
  // travels as %2F. The two calls return it differently: a create passes on what the server
  // answered, still encoded, and an update gives back the article's own number.
  const auto [created, create_status, create_err] = CreateArtikel(client, a);
  EXPECT_FALSE(create_err) << create_err.Text();
  EXPECT_EQ(create_status, 201);
  EXPECT_EQ(created, "AB%2F12");  // the last segment of the answer's Location, as sent
  const auto [updated, update_status, update_err] = UpdateArtikel(client, a);
  EXPECT_FALSE(update_err) << update_err.Text();
  EXPECT_EQ(update_status, 204);
  EXPECT_EQ(updated, "AB/12");
  // Looks at the most recent request, so it has to come before Logout.
  EXPECT_EQ(Trace().back(), "PUT /pxapi/v2/LAG/Artikel/AB%2F12");
  EXPECT_FALSE(client.Logout().error);
}

// The bytes of the three article writes: a create leaves the empty members out, an update
// sends the description lines the text no longer fills as empty text, in the article's order.
TEST_F(ArticleWriteTest, AnUpdateSendsAnEmptyDescriptionLineAsEmptyTextACreateLeavesItOut) {
  auto [client, err] = Connect({"LAG"});
  ASSERT_FALSE(err);
  Artikel a;
  a.ArtikelNr = "K-1";
  a.Bezeichnung1 = "Kabel <&>";
  a.Bezeichnung2 = "zwei,";
  a.Bezeichnung4 = "vier,";
  a.KeinBestand = true;
  EXPECT_EQ(CreateArtikel(client, a).status, 201);
  EXPECT_EQ(UpdateArtikel(client, a).status, 204);
  // Two members are asked for, but UpdatedMembers drops the empty price and keeps the empty
  // description line, to clear it. ArtikelNr is sent although it was not named.
  EXPECT_EQ(
      UpdateArtikelMembers(client, a, UpdatedMembers(a, {"Bezeichnung3", "Einkaufspreis"})).status,
      204);
  std::vector<std::string> bodies;
  for (const auto& r : fake.Recorded()) {
    // The prefix matches both the create, sent to the list itself, and the updates, whose path
    // goes on with the article number.
    if (r.path.starts_with("/pxapi/v2/LAG/Artikel")) bodies.push_back(r.body);
  }
  // The end shared by the first two bodies. The line feed stands in an ordinary literal because a
  // raw one would keep the backslash and the n as two characters.
  const std::string tail = R"(,"Steuercode1":{},"EinheitLager":{},"EinheitRechnung":{},)" +
                           kWaehrungEmpty +
                           R"(,"Ertragskonto":{},"Steuercode":{},"KeinBestand":true})"
                           "\n";
  EXPECT_EQ(bodies, (std::vector<std::string>{
                        R"({"ArtikelNr":"K-1","Bezeichnung1":"Kabel \u003c\u0026\u003e",)"
                        R"("Bezeichnung2":"zwei,","Bezeichnung4":"vier,")" +
                            tail,
                        R"({"ArtikelNr":"K-1","Bezeichnung1":"Kabel \u003c\u0026\u003e",)"
                        R"("Bezeichnung2":"zwei,","Bezeichnung3":"","Bezeichnung4":"vier,",)"
                        R"("Bezeichnung5":"")" +
                            tail,
                        R"({"ArtikelNr":"K-1","Bezeichnung3":""})"
                        "\n"}));
  EXPECT_FALSE(client.Logout().error);
}

}  // namespace
}  // namespace orvandel::proffix
