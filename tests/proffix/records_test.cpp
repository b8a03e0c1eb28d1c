// The exact JSON of the ERP records and their reading.
#include <gtest/gtest.h>

#include "proffix/records.h"

namespace orvandel::proffix {
namespace {

// A currency writes all its members even when they are empty, unlike the units and tax codes,
// which shrink to {}.
const std::string kEmptyWaehrung =
    R"({"WaehrungNr":"","Bezeichnung":"","Kurs":0,"Verhaeltnis":0,"Rundung":0,"ErstelltAm":"","ErstelltVon":"","GeaendertAm":"","GeaendertVon":""})";
// Uses kEmptyWaehrung while it is being initialised, so it must stay below it: constants of one
// source file are initialised from top to bottom.
const std::string kEmptyArtikel =
    R"({"Steuercode1":{},"EinheitLager":{},"EinheitRechnung":{},"Waehrung":)" + kEmptyWaehrung +
    R"(,"Ertragskonto":{},"Steuercode":{}})";

// Compares whole strings, so the order of members, the escapes and the choice of which empty
// members are left out are all fixed here. A changed record definition shows up as a changed text.
TEST(RecordEncoding, Table) {
  Artikel only_nr;
  only_nr.ArtikelNr = "A-1";

  Artikel full;
  full.ArtikelNr = "0815";
  full.Bezeichnung1 = "Notebook <15\"> & Tasche";
  full.Bezeichnung2 = "Zeile\xE2\x80\xA8zwei\xE2\x80\xA9";
  // 0xC3 opens a two-byte sequence, but "(" cannot continue it. The lone byte becomes U+FFFD and
  // the bracket is kept.
  full.Bezeichnung3 = "kaputt \xC3(";
  full.Verkaufspreis1 = "1299.00";
  full.Steuercode1.SteuercodeNr = "311";
  // Weight and prices of an article are text and are written in quotes, while Menge and PreisFW of
  // a position are numbers.
  full.Gewicht = "2.5";
  full.EinheitLager.EinheitNr = "STK";
  full.EinheitRechnung.EinheitNr = "STK";
  full.Einkaufspreis = "999.5";
  full.Waehrung.WaehrungNr = "CHF";
  full.Ertragskonto.KontoNr = "3200";
  full.Steuercode.SteuercodeNr = "311";
  full.KeinBestand = true;

  // A position without an article still writes the whole empty Artikel object. Menge 0, PreisFW 0
  // and Rechnen false are left out.
  DokPositionen free_pos;
  free_pos.PositionNr = 10;
  free_pos.Positionstyp = 2;
  free_pos.Bezeichnung1 = "Freie Position";

  DokPositionen article_pos;
  article_pos.PositionNr = 20;
  article_pos.Artikel.ArtikelNr = "0815";
  article_pos.Menge = 0.5;
  article_pos.Positionstyp = 1;
  article_pos.Rechnen = true;
  article_pos.PreisFW = 1299;
  article_pos.Steuercode.SteuercodeNr = "311";
  article_pos.Steuercode1.SteuercodeNr = "311";

  // Checks the number format: 1 is written without a decimal point and 1299.95 without rounding
  // noise. PositionNr and Positionstyp are 0 and therefore missing.
  DokPositionen one;
  one.Menge = 1;
  one.PreisFW = 1299.95;

  // Even an empty document writes its four nested objects, and DokumenttypNr appears as an empty
  // string; the date and the list of positions are left out.
  ProDokument empty_doc;

  ProDokument doc;
  doc.Adresse.Adressnr = 17;
  doc.Adresse.Name = "wird mitgesendet, wenn gesetzt";
  doc.Datum = "2024-03-01 09:05:00";
  doc.Dokumenttyp.DokumenttypNr = "OF";
  doc.Kondition.KonditionNr = 3;
  doc.Lieferart.LieferartNr = "1";
  // The expected text below takes this position from ToJson(free_pos), whose exact form has a row
  // of its own.
  doc.Positionen = {free_pos};

  // The second value is Bezeichnung, yet it is written under the name "Strasse".
  Datenbank db{"DEMODB", "Demo AG"};

  const std::pair<std::string, std::string> cases[] = {
      {ToJson(only_nr),
       R"({"ArtikelNr":"A-1","Steuercode1":{},"EinheitLager":{},"EinheitRechnung":{},"Waehrung":)" +
           kEmptyWaehrung + R"(,"Ertragskonto":{},"Steuercode":{}})"},
      {ToJson(full),
       "{\"ArtikelNr\":\"0815\",\"Bezeichnung1\":\"Notebook \\u003c15\\\"\\u003e \\u0026 Tasche\","
       "\"Bezeichnung2\":\"Zeile\\u2028zwei\\u2029\",\"Bezeichnung3\":\"kaputt \xEF\xBF\xBD(\","
       "\"Verkaufspreis1\":\"1299.00\",\"Steuercode1\":{\"SteuercodeNr\":\"311\"},\"Gewicht\":\"2."
       "5\","
       "\"EinheitLager\":{\"EinheitNr\":\"STK\"},\"EinheitRechnung\":{\"EinheitNr\":\"STK\"},"
       "\"Einkaufspreis\":\"999.5\",\"Waehrung\":{\"WaehrungNr\":\"CHF\",\"Bezeichnung\":\"\","
       "\"Kurs\":0,"
       "\"Verhaeltnis\":0,\"Rundung\":0,\"ErstelltAm\":\"\",\"ErstelltVon\":\"\",\"GeaendertAm\":"
       "\"\","
       "\"GeaendertVon\":\"\"},\"Ertragskonto\":{\"KontoNr\":\"3200\"},"
       "\"Steuercode\":{\"SteuercodeNr\":\"311\"},\"KeinBestand\":true}"},
      {ToJson(free_pos),
       R"({"PositionNr":10,"Artikel":)" + kEmptyArtikel +
           R"(,"Positionstyp":2,"Bezeichnung1":"Freie Position","Ertragskonto":{},"Steuercode":{},"Steuercode1":{}})"},
      {ToJson(article_pos),
       R"({"PositionNr":20,"Artikel":{"ArtikelNr":"0815","Steuercode1":{},"EinheitLager":{},"EinheitRechnung":{},"Waehrung":)" +
           kEmptyWaehrung +
           R"(,"Ertragskonto":{},"Steuercode":{}},"Menge":0.5,"Positionstyp":1,"Rechnen":true,"PreisFW":1299,"Ertragskonto":{},"Steuercode":{"SteuercodeNr":"311"},"Steuercode1":{"SteuercodeNr":"311"}})"},
      {ToJson(one),
       R"({"Artikel":)" + kEmptyArtikel +
           R"(,"Menge":1,"PreisFW":1299.95,"Ertragskonto":{},"Steuercode":{},"Steuercode1":{}})"},
      {ToJson(empty_doc),
       R"({"Adresse":{},"Dokumenttyp":{"DokumenttypNr":""},"Kondition":{},"Lieferart":{}})"},
      {ToJson(doc),
       R"({"Adresse":{"AdressNr":17,"Name":"wird mitgesendet, wenn gesetzt"},"Datum":"2024-03-01 09:05:00","Dokumenttyp":{"DokumenttypNr":"OF"},"Kondition":{"KonditionNr":3},"Lieferart":{"LieferartNr":"1"},"Positionen":[)" +
           ToJson(free_pos) + "]}"},
      {ToJson(db), R"({"Name":"DEMODB","Strasse":"Demo AG"})"},
      {ToJson(Dokumenttyp{"AB", "Auftragsbestätigung"}),
       R"({"DokumenttypNr":"AB","Bezeichnung":"Auftragsbestätigung"})"},
      {ToJson(Einheit{}), "{}"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

TEST(RecordDecoding, ListsMatchMembersWithoutCase) {
  // The second record mixes spellings such as "adressnr" and "ORT", and holds an unknown member
  // with a nested list, which is skipped without an error.
  auto [addresses, err] = DecodeList<Adresse>(
      R"([{"AdressNr":17,"PLZ":"8000","Name":"Müller"},
          {"adressnr":18,"Plz":"3000","vorname":"Ursula","Unbekannt":[1,2],"ORT":"Bern","Strasse":null}])",
      "Adresse");
  ASSERT_FALSE(err) << err.Text();
  ASSERT_EQ(addresses.size(), 2u);
  EXPECT_EQ(addresses[0].Adressnr, 17);
  EXPECT_EQ(addresses[0].PLZ, "8000");
  EXPECT_EQ(addresses[0].Name, "Müller");
  EXPECT_EQ(addresses[1].Adressnr, 18);
  EXPECT_EQ(addresses[1].PLZ, "3000");
  EXPECT_EQ(addresses[1].Vorname, "Ursula");
  EXPECT_EQ(addresses[1].Ort, "Bern");
  // A null member is no error and leaves the string empty.
  EXPECT_EQ(addresses[1].Strasse, "");

  // The description of a database is read from "Strasse" only.
  auto [dbs, dberr] = DecodeList<Datenbank>(
      R"([{"Name":"DEMODB","Bezeichnung":"Demo AG"},{"name":"B","strasse":"S"}])", "Datenbank");
  ASSERT_FALSE(dberr);
  ASSERT_EQ(dbs.size(), 2u);
  EXPECT_EQ(dbs[0].Name, "DEMODB");
  // The "Bezeichnung" in the input is ignored, and that is no error either.
  EXPECT_EQ(dbs[0].Bezeichnung, "");
  EXPECT_EQ(dbs[1].Name, "B");
  EXPECT_EQ(dbs[1].Bezeichnung, "S");
}

// Separates two kinds of failure: text that is not a complete list gives no records, while a fault
// inside one element gives an error together with the records that could be read.
TEST(RecordDecoding, BadInputTable) {
  struct Case {
    const char* text;
    std::size_t records;
    const char* error_start;
  };
  // In [1,{"AdressNr":2}] the number is dropped and the object kept, so the count is 1. The number
  // with twenty nines is above the int64 limit of about 9.2e18 and is refused, not wrapped or cut.
  const Case cases[] = {
      {"", 0, "json: "},
      {"kein JSON", 0, "json: "},
      {"[{\"AdressNr\":1}", 0, "json: "},
      {R"({"Type":"UNAUTHORIZED","Message":"x"})", 0,
       "json: cannot unmarshal object into value of type []Adresse"},
      {"null", 0, "json: cannot unmarshal null into value of type []Adresse"},
      {"[1,{\"AdressNr\":2}]", 1, "json: cannot unmarshal number into value of type Adresse"},
      {R"([{"AdressNr":"17","Name":"bleibt"}])", 1,
       "json: cannot unmarshal string into field Adresse.AdressNr of type int64"},
      {R"([{"AdressNr":1.5}])", 1, "json: cannot unmarshal number into field Adresse.AdressNr"},
      {R"([{"AdressNr":99999999999999999999}])", 1, "json: cannot unmarshal number"},
      {R"([{"Name":{"x":1}}])", 1, "json: cannot unmarshal object into field Adresse.Name"},
  };
  for (const auto& c : cases) {
    auto [list, err] = DecodeList<Adresse>(c.text, "Adresse");
    EXPECT_EQ(list.size(), c.records) << c.text;
    // Only the start is compared, so the wording after it may vary; the input and the full message
    // are printed on a failure.
    EXPECT_TRUE(err.Text().starts_with(c.error_start)) << c.text << " -> " << err.Text();
  }
  // The table only counts records. This shows that the other members of a record are filled
  // although its AdressNr failed.
  auto [kept, err] = DecodeList<Adresse>(R"([{"AdressNr":"17","Name":"bleibt"}])", "Adresse");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].Name, "bleibt");
}

TEST(RecordDecoding, DocumentReadsBackWhatWasWritten) {
  ProDokument doc;
  doc.Adresse.Adressnr = 4;
  doc.Datum = "2024-03-01 09:05:00";
  doc.Dokumenttyp.DokumenttypNr = "RE";
  doc.Kondition.KonditionNr = 2;
  doc.Lieferart.LieferartNr = "POST";
  DokPositionen p;
  p.PositionNr = 10;
  p.Artikel.ArtikelNr = "1001";
  p.Artikel.Waehrung.WaehrungNr = "CHF";
  // 1.25 has an exact binary form, and the test later compares it with plain equality.
  p.Artikel.Waehrung.Kurs = 1.25;
  p.Menge = 3;
  p.Positionstyp = 1;
  p.Rechnen = true;
  p.PreisFW = 99.9;
  p.Steuercode1.SteuercodeNr = "311";
  // Two equal positions, so the check of the second one shows that the list is read beyond its
  // first element.
  doc.Positionen = {p, p};
  ProDokument back;
  ASSERT_FALSE(DecodeJson(ToJson(doc), back));
  // Comparing the JSON texts covers every written member at once, but members lost on both sides
  // would go unnoticed, hence the single values below.
  EXPECT_EQ(ToJson(back), ToJson(doc));
  // The round trip kept the values, not only an equal (possibly empty) form.
  EXPECT_EQ(back.Adresse.Adressnr, 4);
  EXPECT_EQ(back.Kondition.KonditionNr, 2);
  EXPECT_EQ(back.Lieferart.LieferartNr, "POST");
  // Stops the test before Positionen[1] is accessed if the list came back shorter.
  ASSERT_EQ(back.Positionen.size(), 2u);
  EXPECT_EQ(back.Positionen[1].Artikel.ArtikelNr, "1001");
  EXPECT_EQ(back.Positionen[1].Artikel.Waehrung.Kurs, 1.25);
  EXPECT_EQ(back.Positionen[1].Steuercode1.SteuercodeNr, "311");
}

}  // namespace
}  // namespace orvandel::proffix
