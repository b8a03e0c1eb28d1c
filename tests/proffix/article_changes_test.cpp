// What writing an article would change in the one the ERP keeps: by what the members mean,
// not by their bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "proffix/article_mapping.h"

namespace orvandel::proffix {
namespace {

// The article to be written, with prices and weight as decimal texts. ArtikelNr is set but named
// in none of the member lists below, so it is not compared.
Artikel Wanted() {
  Artikel a;
  a.ArtikelNr = " 1012345";
  a.Bezeichnung1 = "Lenovo ThinkPad T14";
  a.Verkaufspreis1 = "1499.00";
  a.Einkaufspreis = "1189.50";
  a.Gewicht = "1.37";
  a.Steuercode1.SteuercodeNr = "101";
  a.Steuercode.SteuercodeNr = "101";
  a.EinheitLager.EinheitNr = "STK";
  a.Waehrung.WaehrungNr = "CHF";  // the other members of the currency stay empty
  // Text here, while the first stored article has the number 7000; both must count as the same
  // account.
  a.Ertragskonto.KontoNr = "7000";
  a.KeinBestand = true;
  return a;
}

// Puts each change on a line of its own, in the order ArticleChanges returns them. An empty result
// means that nothing would change, and a failure becomes a text starting with "error: ", so one
// string comparison covers all three outcomes.
std::string Changes(const std::string& stored, const std::vector<std::string>& members) {
  auto [changes, err] = ArticleChanges(stored, Wanted(), members);
  if (err) return "error: " + err.Text();
  std::string out;
  for (const auto& c : changes) out += c.field + ": " + c.before + " → " + c.after + "\n";
  return out;
}

TEST(ArticleChanges, CountByMeaningAndShowAsAPersonReads) {
  // The members Wanted fills, apart from ArtikelNr.
  const std::vector<std::string> all = {
      "Bezeichnung1",  "Verkaufspreis1", "Steuercode1",  "Gewicht",    "EinheitLager",
      "Einkaufspreis", "Waehrung",       "Ertragskonto", "Steuercode", "KeinBestand"};
  // Numbers are compared by value, so a stored 1189.5 or "1189.500" equals "1189.50". Records such
  // as Waehrung are compared by their number alone: the stored name, rate and dates do not count
  // although Wanted leaves them empty. Null and empty text are equal, so Bezeichnung5 gives no
  // line.
  const struct {
    const char* name;
    std::string stored;
    std::vector<std::string> members;
    // Prices are shown with two decimals (1050.5 as 1050.50) but a weight is not (2 stays 2). A
    // record is shown by its number, a truth value as ja or nein, and null, empty or absent as
    // (leer). The lines follow the order of the named members: Einkaufspreis comes before Gewicht
    // because the list says so.
    std::string changes;
  } cases[] = {
      {"the ERP's shape of the same article",
       R"({"ArtikelNr":" 1012345","Bezeichnung1":"Lenovo ThinkPad T14","Bezeichnung2":null,)"
       R"("Verkaufspreis1":1499,"Steuercode1":{"SteuercodeNr":"101","Bezeichnung":"MWST","Satz":8.1},)"
       R"("Gewicht":1.37,"EinheitLager":{"EinheitNr":"STK","Bezeichnung":"Stück"},)"
       R"("Einkaufspreis":1189.5,"Waehrung":{"WaehrungNr":"CHF","Bezeichnung":"Schweizer Franken",)"
       R"("Kurs":1.0,"ErstelltAm":"2019-01-07 08:00:00"},"Ertragskonto":{"KontoNr":7000},)"
       R"("Steuercode":{"SteuercodeNr":"101"},"KeinBestand":true,"GeaendertAm":"2024-11-18"})",
       all, ""},
      {"member names in another case, prices as texts",
       R"({"bezeichnung1":"Lenovo ThinkPad T14","VERKAUFSPREIS1":"1499","einkaufspreis":"1189.500"})",
       {"Bezeichnung1", "Verkaufspreis1", "Einkaufspreis"},
       ""},
      {"changed values",
       R"({"Bezeichnung1":"alt","Verkaufspreis1":1099,"Einkaufspreis":1050.5,"Gewicht":2,)"
       R"("Waehrung":{"WaehrungNr":"EUR","Bezeichnung":"Euro"},"Ertragskonto":null,)"
       R"("KeinBestand":false})",
       {"Bezeichnung1", "Verkaufspreis1", "Einkaufspreis", "Gewicht", "Waehrung", "Ertragskonto",
        "KeinBestand"},
       "Bezeichnung1: alt → Lenovo ThinkPad T14\n"
       "Verkaufspreis1: 1099.00 → 1499.00\n"
       "Einkaufspreis: 1050.50 → 1189.50\n"
       "Gewicht: 2 → 1.37\n"
       "Waehrung: EUR → CHF\n"
       "Ertragskonto: (leer) → 7000\n"
       "KeinBestand: nein → ja\n"},
      {"members the ERP holds nothing for",
       R"({"ArtikelNr":" 1012345"})",
       {"Bezeichnung1", "EinheitLager"},
       "Bezeichnung1: (leer) → Lenovo ThinkPad T14\nEinheitLager: (leer) → STK\n"},
      {"a description line the text no longer fills, and one that was empty already",
       R"({"Bezeichnung4":"alte Zeile,","Bezeichnung5":null})",
       {"Bezeichnung4", "Bezeichnung5"},
       "Bezeichnung4: alte Zeile, → (leer)\n"},
      {"members not named never count",
       R"({"Bezeichnung1":"alt","Verkaufspreis1":1,"Waehrung":{"WaehrungNr":"EUR"}})",
       {"Bezeichnung1"},
       "Bezeichnung1: alt → Lenovo ThinkPad T14\n"},
      {"an answer that is no article", R"(["Lenovo"])", all,
       "error: Die Antwort des ERP ist kein Artikel."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Changes(c.stored, c.members), c.changes) << c.name;
  }
}

}  // namespace
}  // namespace orvandel::proffix
