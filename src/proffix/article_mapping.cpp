/*
 * Maps a web-shop article onto the ERP's article record, compares that record with the stored one
 * and sends it through the REST client. A table of member rules is shared by the comparison, the
 * list of member names and the update that sends stored values back, so the three cover the same
 * members. For such an update, ReadArtikel is called with ArticleMembers first, and its body then
 * serves both ArticleChanges and UpdateArtikelKeeping. UpdatedMembers picks the names that the
 * update functions put in the request body.
 */
#include "proffix/article_mapping.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "base/text.h"
#include "configurator/record.h"
#include "erprest/decode.h"
#include "net/http.h"
#include "proffix/document.h"

namespace orvandel::proffix {

Lines BeautifyBezeichnung(std::string_view text, long long maximum) {
  const std::size_t limit = maximum >= 60 && maximum <= 99 ? static_cast<std::size_t>(maximum) : 99;
  Lines lines;
  int line = 1;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string_view part = text.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    // Looked up with find, because lines[line] would create an empty entry for a line that may
    // stay unused. With limit 99 and 70 bytes on the open line, a part of 29 bytes stays on it and
    // one of 30 opens the next.
    const auto current = lines.find(line);
    const std::size_t current_length = current == lines.end() ? 0 : current->second.size();
    // The part is measured untrimmed: the blank after a comma counts although it is dropped.
    if (part.size() + current_length > limit) ++line;
    std::string& target = lines[line];
    target += text::TrimSpace(part);
    target += ',';
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return lines;
}

namespace {

std::string LineOr(const Lines& lines, int number) {
  const auto it = lines.find(number);
  return it == lines.end() ? std::string() : it->second;
}

}  // namespace

// The maximum of 100 passed below lies outside 60..99, so the lines are cut with limit 99. Lines
// numbered 5 and above are dropped, as the record has room for four. ExterneNotizen is not set
// here and stays empty.
Artikel CastAlltronArtikel(const alltron::ArtikelAlltron& article) {
  const configurator::Config config = configurator::GetConfig();
  const std::string steuercode = std::to_string(config.Standard.Artikel.Steuercode);
  const std::string ertragskonto = std::to_string(config.Standard.Artikel.Ertragskonto);
  // A short description not on the page gives no lines (and an update leaves the ERP's
  // as they are); one on the page and empty gives the lines of an empty text.
  const Lines lines = alltron::NotReadField(article, "Kurzbeschreibung")
                          ? Lines()
                          : BeautifyBezeichnung(article.Kurzbeschreibung, 100);

  Artikel a;
  a.EinheitLager.EinheitNr = "STK";
  a.EinheitRechnung.EinheitNr = "STK";
  a.Waehrung.WaehrungNr = "CHF";
  a.KeinBestand = true;
  a.ArtikelNr = article.Artikelnr;
  a.Bezeichnung1 = article.Artikelname;
  a.Bezeichnung2 = LineOr(lines, 1);
  a.Bezeichnung3 = LineOr(lines, 2);
  a.Bezeichnung4 = LineOr(lines, 3);
  a.Bezeichnung5 = LineOr(lines, 4);
  a.Verkaufspreis1 = article.PreisUVP;
  a.Steuercode1.SteuercodeNr = steuercode;
  a.Gewicht = article.Gewicht;
  a.Einkaufspreis = article.Einkaufspreis;
  a.Ertragskonto.KontoNr = ertragskonto;
  a.Steuercode.SteuercodeNr = steuercode;
  return a;
}

namespace {

namespace decode = erprest::decode;

// How a member of the article is compared and shown.
enum class Kind { kText, kPrice, kWeight, kFlag, kReference };

// One row per JSON member: its name, how it is compared, and a getter that gives the wanted value
// as text. For a reference the getter returns the key's value, not the whole record.
struct MemberRule {
  std::string_view name;
  Kind kind;
  std::string_view key;  ///< the key member of a reference
  std::function<std::string(const Artikel&)> value;
};

// Order matters: ArticleMembers and KeptMembers follow these rows. A new member of Artikel needs a
// row here; without one, ArticleChanges skips it and UpdateArtikelKeeping does not send it, even
// when it is named.
const std::vector<MemberRule>& MemberRules() {
  static const std::vector<MemberRule> rules = {
      {"ArtikelNr", Kind::kText, {}, [](const Artikel& a) { return a.ArtikelNr; }},
      {"Bezeichnung1", Kind::kText, {}, [](const Artikel& a) { return a.Bezeichnung1; }},
      {"Bezeichnung2", Kind::kText, {}, [](const Artikel& a) { return a.Bezeichnung2; }},
      {"Bezeichnung3", Kind::kText, {}, [](const Artikel& a) { return a.Bezeichnung3; }},
      {"Bezeichnung4", Kind::kText, {}, [](const Artikel& a) { return a.Bezeichnung4; }},
      {"Bezeichnung5", Kind::kText, {}, [](const Artikel& a) { return a.Bezeichnung5; }},
      {"Verkaufspreis1", Kind::kPrice, {}, [](const Artikel& a) { return a.Verkaufspreis1; }},
      {"Steuercode1", Kind::kReference, "SteuercodeNr",
       [](const Artikel& a) { return a.Steuercode1.SteuercodeNr; }},
      {"Gewicht", Kind::kWeight, {}, [](const Artikel& a) { return a.Gewicht; }},
      {"ExterneNotizen", Kind::kText, {}, [](const Artikel& a) { return a.ExterneNotizen; }},
      {"EinheitLager", Kind::kReference, "EinheitNr",
       [](const Artikel& a) { return a.EinheitLager.EinheitNr; }},
      {"EinheitRechnung", Kind::kReference, "EinheitNr",
       [](const Artikel& a) { return a.EinheitRechnung.EinheitNr; }},
      {"Einkaufspreis", Kind::kPrice, {}, [](const Artikel& a) { return a.Einkaufspreis; }},
      {"Waehrung", Kind::kReference, "WaehrungNr",
       [](const Artikel& a) { return a.Waehrung.WaehrungNr; }},
      {"Ertragskonto", Kind::kReference, "KontoNr",
       [](const Artikel& a) { return a.Ertragskonto.KontoNr; }},
      {"Steuercode", Kind::kReference, "SteuercodeNr",
       [](const Artikel& a) { return a.Steuercode.SteuercodeNr; }},
      {"KeinBestand",
       Kind::kFlag,
       {},
       [](const Artikel& a) { return std::string(a.KeinBestand ? "true" : "false"); }},
  };
  return rules;
}

}  // namespace

const std::vector<std::string>& ArticleMembers() {
  // Built once from the table, so a read with these names asks for exactly the members KeptMembers
  // may have to send back.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const MemberRule& rule : MemberRules()) out.emplace_back(rule.name);
    return out;
  }();
  return names;
}

namespace {

// A stored value as text: a text as it is, a number in its shortest form, nothing as "".
std::string StoredText(const decode::Json* value) {
  // A missing member and a JSON null both become "", so either equals an empty wanted text and is
  // not reported as a change.
  if (value == nullptr || value->is_null()) return {};
  if (value->is_string()) return value->get<std::string>();
  if (value->is_boolean()) return value->get<bool>() ? "true" : "false";
  if (value->is_number()) return text::FormatFloatV(value->get<double>());
  return value->dump();
}

// A decimal as a person reads it: a price with at least two places ("1189.50").
std::string DecimalText(double value, Kind kind) {
  std::string out = text::FormatFloatV(value);
  // Only prices are padded, and a number in exponent form is returned as it is, since zeros at its
  // end would change the exponent.
  if (kind != Kind::kPrice || out.find_first_of("eE") != std::string::npos) return out;
  const auto point = out.find('.');
  if (point == std::string::npos) return out + ".00";
  // The size minus the point's position counts the point and its decimals. "1189.5" gives 6 - 4 =
  // 2, so one zero is added for "1189.50"; "0.125" gives 4 and keeps its three places.
  if (out.size() - point < 3) out.append(3 - (out.size() - point), '0');
  return out;
}

// Applied only after the comparison, so the placeholder never takes part in deciding whether two
// values are the same.
std::string Shown(const std::string& value) { return value.empty() ? "(leer)" : value; }

}  // namespace

Result<std::vector<FieldChange>> ArticleChanges(std::string_view stored, const Artikel& wanted,
                                                const std::vector<std::string>& members) {
  std::vector<FieldChange> changes;
  auto [answer, err] = decode::Parse(stored);
  if (err || !answer.is_object()) {
    return {changes, Error("Die Antwort des ERP ist kein Artikel.")};
  }
  for (const auto& name : members) {
    const auto& rules = MemberRules();
    const auto rule = std::find_if(rules.begin(), rules.end(),
                                   [&](const MemberRule& r) { return r.name == name; });
    // A name without a rule is skipped silently and causes no error.
    if (rule == rules.end()) continue;
    const decode::Json* held = decode::Member(answer, name);
    const std::string after = rule->value(wanted);
    // Kept apart from the compared value because a flag is compared as "true" or "false" but shown
    // as "ja" or "nein".
    std::string shown_after = after;
    std::string before;
    bool same = false;
    switch (rule->kind) {
      case Kind::kText:
        before = StoredText(held);
        same = before == after;
        break;
      case Kind::kFlag: {
        // A flag that is missing, null or not a boolean counts as false, so it differs only when
        // the article wants true.
        const bool have = held != nullptr && held->is_boolean() && held->get<bool>();
        const bool want = after == "true";
        same = have == want;
        before = have ? "ja" : "nein";
        shown_after = want ? "ja" : "nein";
        break;
      }
      case Kind::kReference:
        // The ERP's value may be a record or a bare value: from a record only the key is compared,
        // a bare value is compared directly as text.
        before = held != nullptr && held->is_object() ? StoredText(decode::Member(*held, rule->key))
                                                      : StoredText(held);
        same = before == after;
        break;
      case Kind::kPrice:
      case Kind::kWeight: {
        // Numbers by value; a text that is no number (as a shop may give a weight) as text.
        const std::optional<double> want = after.empty() ? 0.0 : ReadDecimal(after);
        // Nothing stored counts as 0, as does an empty wanted text, so an empty price against a
        // stored 0 is no change.
        std::optional<double> have = 0.0;
        if (held != nullptr && held->is_number()) {
          have = held->get<double>();
          before = DecimalText(*have, rule->kind);
        } else {
          before = StoredText(held);
          have = before.empty() ? 0.0 : ReadDecimal(before);
        }
        // A stored 1189.5 equals a wanted "1189.50" by value. When either side cannot be read as a
        // number, the texts decide, so a stored "2 kg" matches only the same text.
        same = want && have ? *want == *have : before == after;
        break;
      }
    }
    if (!same) changes.push_back({name, Shown(before), Shown(shown_after)});
  }
  return {std::move(changes), Error()};
}

WriteResult PostResult(const Result<erprest::Answer>& posted) {
  const auto& [answer, err] = posted;
  return {err ? std::string() : erprest::ConvertLocationToID(answer.headers), answer.status, err};
}

namespace {

std::string ArtikelPath(const std::string& artikel_nr) {
  return "LAG/Artikel/" + http::PathEscape(artikel_nr);
}

WriteResult PutResult(const Result<erprest::Answer>& put, const Artikel& article) {
  const auto& [answer, err] = put;
  // The number comes from the article that was sent, whereas PostResult takes it from the answer's
  // Location header.
  return {err ? std::string() : article.ArtikelNr, answer.status, err};
}

bool Named(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The members of the article the choice takes, in the order the article writes them.
std::vector<std::string> MembersTaken(const Artikel& article, const Artikel::MemberChoice& take) {
  std::vector<std::string> out;
  // The article's own writer is run for its callbacks alone and the JSON is discarded. This way
  // the names and their order come from the code that later writes the body.
  json::Writer unused;
  article.WriteJson(unused, [&](std::string_view name, bool empty) {
    if (!take(name, empty)) return false;
    out.emplace_back(name);
    return true;
  });
  return out;
}

// The article with exactly the named members, an empty one as empty text.
struct NamedMembers {
  const Artikel& article;
  const std::vector<std::string>& names;
  void WriteJson(json::Writer& w) const {
    // The empty flag is ignored on purpose: a named description line without text must reach the
    // ERP as "" to be cleared there.
    article.WriteJson(w, [this](std::string_view name, bool) { return Named(names, name); });
  }
};

// The article with the named members and every other member the program writes as the ERP
// holds it (held: its answer to a read of ArticleMembers): a reference by its key alone, a
// member it holds nothing for left out. The named ones go as NamedMembers writes them.
struct KeptMembers {
  const Artikel& article;
  const std::vector<std::string>& names;
  const decode::Json& held;
  // Whether a member is found in here decides that its new value is sent instead of the held one,
  // so it must be parsed from NamedMembers output for the same names.
  const decode::Json& fresh;  // the named members as NamedMembers writes them
  void WriteJson(json::Writer& w) const {
    w.BeginObject();
    for (const MemberRule& rule : MemberRules()) {
      if (const decode::Json* value = decode::Member(fresh, rule.name)) {
        w.Key(rule.name);
        w.Raw(value->dump());
        continue;
      }
      const decode::Json* value = decode::Member(held, rule.name);
      if (value == nullptr || value->is_null()) continue;
      // A held {"WaehrungNr":"CHF","Kurs":1} goes back as {"WaehrungNr":"CHF"}. A reference record
      // without a key is left out altogether, and one held as a bare value goes back unchanged
      // further down.
      if (rule.kind == Kind::kReference && value->is_object()) {
        const decode::Json* key = decode::Member(*value, rule.key);
        if (key == nullptr || key->is_null()) continue;
        w.Key(rule.name);
        w.BeginObject();
        w.Key(rule.key);
        w.Raw(key->dump());
        w.EndObject();
        continue;
      }
      w.Key(rule.name);
      w.Raw(value->dump());
    }
    w.EndObject();
  }
};

}  // namespace

std::vector<std::string> WrittenMembers(const Artikel& article,
                                        const std::vector<std::string>& only) {
  // ArtikelNr passes any list in only, but an empty value is still left out: with only =
  // {"Gewicht"} and no weight, just ArtikelNr remains.
  return MembersTaken(article, [&](std::string_view name, bool empty) {
    return !empty && (only.empty() || name == "ArtikelNr" || Named(only, name));
  });
}

std::vector<std::string> UpdatedMembers(const Artikel& article,
                                        const std::vector<std::string>& only) {
  return MembersTaken(article, [&](std::string_view name, bool empty) {
    // With only = {"Gewicht", "Bezeichnung3"} and both empty, Bezeichnung3 is still taken and
    // Gewicht is not.
    return (!empty || Named(kDescriptionLines, name)) &&
           (only.empty() || name == "ArtikelNr" || Named(only, name));
  });
}

StoredArtikel ReadArtikel(const erprest::Client& client, const std::string& artikel_nr,
                          const std::vector<std::string>& members) {
  auto [answer, err] =
      client.Get(ArtikelPath(artikel_nr), {{"Fields", {text::Join(members, ",")}}});
  // The body is kept for status 200 alone, so the text of an error answer cannot be passed on as a
  // stored article.
  return {answer.status, answer.status == 200 ? std::move(answer.body) : std::string(),
          std::move(err)};
}

WriteResult CreateArtikel(const erprest::Client& client, const Artikel& article) {
  return PostResult(client.Post("LAG/Artikel", article));
}

WriteResult UpdateArtikel(const erprest::Client& client, const Artikel& article) {
  return UpdateArtikelMembers(client, article, UpdatedMembers(article, {}));
}

WriteResult UpdateArtikelMembers(const erprest::Client& client, const Artikel& article,
                                 const std::vector<std::string>& members) {
  // The path takes its number from the article, whether or not ArtikelNr is among the members.
  // Members not named are absent from the body; UpdateArtikelKeeping is the variant that sends
  // them back.
  return PutResult(client.Put(ArtikelPath(article.ArtikelNr), NamedMembers{article, members}),
                   article);
}

WriteResult UpdateArtikelKeeping(const erprest::Client& client, const Artikel& article,
                                 const std::vector<std::string>& members, std::string_view stored) {
  // The stored text must come from a read of ArticleMembers. A member that read did not ask for
  // looks like one the ERP holds nothing for and is missing from the body.
  auto [held, held_err] = decode::Parse(stored);
  json::Writer named;
  NamedMembers{article, members}.WriteJson(named);
  // The named members are written and parsed back so that KeptMembers can look them up by name and
  // merge them with the held ones. Both parsed values must outlive the Put, as KeptMembers holds
  // only references to them.
  auto [fresh, fresh_err] = decode::Parse(named.str());
  if (held_err || !held.is_object() || fresh_err) {
    return {std::string(), 0, Error("Die Antwort des ERP ist kein Artikel.")};
  }
  return PutResult(
      client.Put(ArtikelPath(article.ArtikelNr), KeptMembers{article, members, held, fresh}),
      article);
}

}  // namespace orvandel::proffix
