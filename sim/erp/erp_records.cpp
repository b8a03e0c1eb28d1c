/*
 * Keeps the sample master tables and turns a written article body into the record that is stored
 * and answered. StoredArticle starts from the stored article or an empty one and walks
 * kArticleMembers, sending decimals through DecimalOf and DecimalJson and replacing references by
 * a copy of the master record found through kReferences and TableOf. Problems are collected in the
 * caller's error list while the work goes on, so a record comes back even then and the list
 * decides whether it may be kept. For a resetting update, the result of ResetArticle takes the
 * place of the stored article.
 */
#include "sim/erp/erp_records.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <charconv>
#include <ctime>
#include <optional>

#include "base/local_time.h"
#include "base/text.h"

namespace orvandel::sim::erp_records {

// Also decides what a body can write: StoredArticle looks up these names and ignores the rest. A
// name in kReferences or kDecimals has no effect unless it stands here too.
const std::vector<std::string_view> kArticleMembers = {
    "ArtikelNr",    "Bezeichnung1",    "Bezeichnung2",  "Bezeichnung3", "Bezeichnung4",
    "Bezeichnung5", "Verkaufspreis1",  "Steuercode1",   "Gewicht",      "ExterneNotizen",
    "EinheitLager", "EinheitRechnung", "Einkaufspreis", "Waehrung",     "Ertragskonto",
    "Steuercode",   "KeinBestand"};

namespace {

// A master record from its members in order.
Json Record(std::initializer_list<std::pair<const char*, Json>> members) {
  Json out = Json::object();
  for (const auto& [name, value] : members) out[name] = value;
  return out;
}

// The members the server stamps on every record it keeps.
void Stamp(Json& record, const std::string& created, const std::string& changed) {
  record["ErstelltAm"] = created;
  record["ErstelltVon"] = "ADMIN";
  record["GeaendertAm"] = changed;
  record["GeaendertVon"] = "ADMIN";
}

// Names a table without pointing at it, so that kReferences can be constexpr; TableOf finds the
// map in the MasterData at hand.
enum class Table { kTax, kUnit, kCurrency, kAccount };

// Ties an article member to its master table. For {"Waehrung": {"WaehrungNr": "CHF"}} the member
// is Waehrung, the key is WaehrungNr, and "CHF" is looked up in the currencies.
struct Reference {
  std::string_view member;
  std::string_view key;
  Table table;
  std::string_view label;  ///< "Der Steuercode", ... for the error message
};

constexpr Reference kReferences[] = {
    {"Steuercode1", "SteuercodeNr", Table::kTax, "Der Steuercode"},
    {"EinheitLager", "EinheitNr", Table::kUnit, "Die Einheit"},
    {"EinheitRechnung", "EinheitNr", Table::kUnit, "Die Einheit"},
    {"Waehrung", "WaehrungNr", Table::kCurrency, "Die Währung"},
    {"Ertragskonto", "KontoNr", Table::kAccount, "Das Konto"},
    {"Steuercode", "SteuercodeNr", Table::kTax, "Der Steuercode"},
};

// These start at 0 in an empty article, where other members start as null.
constexpr std::string_view kDecimals[] = {"Verkaufspreis1", "Einkaufspreis", "Gewicht"};

// Accounts are returned after the switch, so a Table value added without its own case would end up
// there as well.
const std::map<std::string, Json>& TableOf(const MasterData& master, Table table) {
  switch (table) {
    case Table::kTax:
      return master.tax_codes;
    case Table::kUnit:
      return master.units;
    case Table::kCurrency:
      return master.currencies;
    case Table::kAccount:
      break;
  }
  return master.accounts;
}

// A decimal as the ERP reads it: a number, or a text of sign, digits and an optional point
// with digits; an empty text or null is 0. Nothing for anything else.
std::optional<double> DecimalOf(const Json& value) {
  if (value.is_null()) return 0.0;
  if (value.is_number()) return value.get<double>();
  if (!value.is_string()) return std::nullopt;
  const std::string& text = value.get_ref<const std::string&>();
  if (text.empty()) return 0.0;
  std::size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
  const std::size_t digits = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  // At least one digit must come before the point, and the check below wants one after it: "-0.5"
  // is read, ".5" and "5." are not.
  if (i == digits) return std::nullopt;
  if (i < text.size() && text[i] == '.') {
    const std::size_t fraction = ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == fraction) return std::nullopt;
  }
  // Leftover characters make it no number, as in "1e3" or "12 ".
  if (i != text.size()) return std::nullopt;
  double out = 0;
  // std::from_chars takes a minus sign but no plus, so the plus is skipped.
  const char* first = text.data() + (text[0] == '+' ? 1 : 0);
  std::from_chars(first, text.data() + text.size(), out);
  return out;
}

// A decimal member's value: whole numbers as integers, so that 1189 reads back as 1189.
Json DecimalJson(double value) {
  // 1189.0 survives the round trip through an integer and is stored as 1189; 8.1 becomes 8,
  // differs, and stays a double.
  if (value == static_cast<double>(static_cast<std::int64_t>(value)) && value > -1e15 &&
      value < 1e15) {
    return static_cast<std::int64_t>(value);
  }
  return value;
}

// The article members in the ERP's order, unset: texts and references null, decimals 0.
Json EmptyArticle() {
  Json out = Json::object();
  for (const auto name : kArticleMembers) {
    const std::string key(name);
    // Sets the place first: an ordered object keeps a key where it was first inserted, so the
    // later 0 and false change the value but not the order.
    out[key] = nullptr;
    for (const auto d : kDecimals) {
      if (d == name) out[key] = 0;
    }
  }
  out["KeinBestand"] = false;
  return out;
}

}  // namespace

// Each record is filed under the same text as its own key member, which is what StoredArticle
// searches by. The stamps are fixed times, so the tables are the same in each run.
MasterData SampleMasterData() {
  MasterData m;
  const std::string since = "2019-01-07 08:00:00";
  const std::string changed = "2024-11-18 16:42:10";
  const struct {
    const char* nr;
    const char* name;
    double rate;
  } currencies[] = {
      {"CHF", "Schweizer Franken", 1}, {"EUR", "Euro", 0.9412}, {"USD", "US-Dollar", 0.8821}};
  for (const auto& c : currencies) {
    Json r = Record({{"WaehrungNr", c.nr},
                     {"Bezeichnung", c.name},
                     {"Kurs", c.rate},
                     {"Verhaeltnis", 1},
                     {"Rundung", 5}});
    Stamp(r, since, changed);
    m.currencies[c.nr] = r;
  }
  const char* units[][3] = {
      {"STK", "Stück", "Stk."}, {"STD", "Stunde", "Std."}, {"M", "Meter", "m"}};
  for (const auto& u : units) {
    Json r = Record({{"EinheitNr", u[0]}, {"Bezeichnung", u[1]}, {"Abkuerzung", u[2]}});
    Stamp(r, since, changed);
    m.units[u[0]] = r;
  }
  const struct {
    const char* nr;
    const char* name;
    double rate;
  } taxes[] = {{"101", "MWST Normalsatz", 8.1},
               {"102", "MWST reduzierter Satz", 2.6},
               {"103", "MWST Beherbergung", 3.8},
               {"100", "MWST-frei", 0}};
  for (const auto& t : taxes) {
    Json r = Record({{"SteuercodeNr", t.nr}, {"Bezeichnung", t.name}, {"Satz", t.rate}});
    Stamp(r, since, changed);
    m.tax_codes[t.nr] = r;
  }
  const char* accounts[][2] = {
      {"7000", "Handelserlöse"}, {"3200", "Warenertrag"}, {"3400", "Dienstleistungsertrag"}};
  for (const auto& a : accounts) {
    Json r = Record({{"KontoNr", a[0]}, {"Bezeichnung", a[1]}});
    Stamp(r, since, changed);
    m.accounts[a[0]] = r;
  }
  return m;
}

// The pointer leads into the object and lasts only as long as that object is left unchanged. When
// two keys differ just in case, the last wins: {"gewicht": 1, "Gewicht": 2} gives 2. Anything but
// an object gives nullptr, so a null reference can be passed in.
const Json* Member(const Json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const Json* found = nullptr;
  for (const auto& [key, value] : object.items()) {
    if (text::EqualsIgnoringAsciiCase(key, name)) found = &value;
  }
  return found;
}

// Lets a key be written as text or number: 101 and "101" both give 101 and find the same tax code.
std::string TextOf(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "";
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string Now() {
  return fmt::format("{:%Y-%m-%d %H:%M:%S}", local_time::Of(std::time(nullptr)));
}

Json StoredArticle(const Json& body, const Json* stored, const MasterData& master,
                   const std::string& user, std::vector<FieldError>& errors) {
  // Works on a copy; the stored article itself stays as it was.
  Json out = stored != nullptr ? *stored : EmptyArticle();
  for (const auto name : kArticleMembers) {
    const Json* value = Member(body, name);
    // Missing and null differ: a missing member keeps its value, while null sets a decimal to 0
    // and other members to null.
    if (value == nullptr) continue;
    const std::string key(name);
    bool handled = false;
    for (const auto d : kDecimals) {
      if (d != name) continue;
      handled = true;
      // Tests whether a number was read, not its value, so 0 is accepted. On failure the member
      // keeps what it had.
      if (const auto number = DecimalOf(*value)) {
        out[key] = DecimalJson(*number);
      } else {
        errors.push_back({"INVALID_VALUE", key, key + " ist keine Zahl."});
      }
    }
    for (const auto& ref : kReferences) {
      if (ref.member != name) continue;
      handled = true;
      // Only the key member is read from the body. A bare value such as "Waehrung": "CHF" has no
      // such member and clears the reference.
      const Json* nr = Member(*value, ref.key);
      const std::string wanted = nr != nullptr ? TextOf(*nr) : std::string();
      if (wanted.empty()) {
        out[key] = nullptr;
        continue;
      }
      const auto& table = TableOf(master, ref.table);
      const auto found = table.find(wanted);
      if (found == table.end()) {
        errors.push_back({"NOT_FOUND", key + "." + std::string(ref.key),
                          fmt::format("{} '{}' existiert nicht.", ref.label, wanted)});
      } else {
        // Copies the whole master record, so a later change to the table does not reach this
        // article.
        out[key] = found->second;
      }
    }
    // The remaining members are stored as sent, with no check of their type.
    if (!handled) out[key] = *value;
  }
  // Read once, so a new article carries the same creation and change time.
  const std::string now = Now();
  // An update keeps its creation stamp. Times or users sent in the body do not get here, since
  // kArticleMembers does not name them.
  if (stored == nullptr) {
    out["ErstelltAm"] = now;
    out["ErstelltVon"] = user;
  }
  out["GeaendertAm"] = now;
  out["GeaendertVon"] = user;
  return out;
}

// Passed to StoredArticle as the stored article, this makes members missing from the body come out
// unset, while the non-null pointer keeps the creation from being stamped anew. The change stamp
// is left out because StoredArticle writes it.
Json ResetArticle(const Json& stored) {
  Json out = EmptyArticle();
  for (const char* kept : {"ArtikelNr", "ErstelltAm", "ErstelltVon"}) {
    if (const Json* value = Member(stored, kept)) out[kept] = *value;
  }
  return out;
}

}  // namespace orvandel::sim::erp_records
