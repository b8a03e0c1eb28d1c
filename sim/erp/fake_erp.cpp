/*
 * Answers HTTP requests as an ERP would, from records held in memory: login, addresses, document
 * types, articles and documents. A request runs from Handle through Answer and AnswerOrDrop to
 * Route, and each of these steps can replace, delay or drop what the next one gives. Route picks
 * an entry of kRoutes, checks key or session, and calls that entry's handler with a Call. The
 * state sits in FakeErp::State behind one mutex: the setters and getters take it for a moment,
 * Route and its handlers run with it held, and hook and observer are called without it. Bodies are
 * checked completely before anything is stored, so a refused request changes no record.
 */
#include "sim/erp/fake_erp.h"

#include <sodium.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <deque>
#include <functional>
#include <random>
#include <set>
#include <stdexcept>

#include "base/text.h"
#include "sim/common/faults.h"
#include "sim/erp/erp_lists.h"
#include "sim/erp/erp_records.h"

namespace orvandel::sim {

namespace {

using Json = nlohmann::ordered_json;
using erp_lists::Dump;
using erp_lists::ErrorReply;
using erp_lists::FieldsParam;
using erp_lists::JsonReply;
using erp_lists::ListReply;
using erp_lists::SelectFields;
using erp_records::FieldError;
using erp_records::Member;
using erp_records::TextOf;

// Compared with regard to case, unlike the endpoint names behind it. Forced answers and
// DropAfterDoing name their endpoints without this prefix.
constexpr std::string_view kPrefix = "/pxapi/v2/";

HttpReply Unauthorized() {
  return ErrorReply(401, "UNAUTHORIZED", "Die Session ist ungültig oder abgelaufen.");
}

HttpReply NotFound(const std::string& message) { return ErrorReply(404, "NOT_FOUND", message); }

HttpReply MethodNotAllowed(const HttpRequest& req) {
  return ErrorReply(405, "METHOD_NOT_ALLOWED",
                    "Die Methode " + req.method + " ist hier nicht erlaubt.");
}

HttpReply InvalidJson(const std::string& detail) {
  return ErrorReply(400, "INVALID_JSON", "Der Inhalt ist kein gültiges JSON: " + detail);
}

// The second value tells success from failure: it is empty when the text was parsed. The JSON
// value cannot tell, since the valid body "null" also gives a null value, so callers look at the
// text first.
std::pair<Json, std::string> ParseBody(const std::string& body) {
  try {
    return {Json::parse(body), ""};
  } catch (const nlohmann::json::exception& e) {
    return {Json(), e.what()};
  }
}

// Gives two digits per byte, so 16 bytes make 32 characters. The engine is shared by all callers
// and changes with each draw, which is why it has a mutex of its own and does not count on the
// caller holding one.
std::string RandomHex(std::size_t bytes) {
  static std::mutex mutex;
  static std::mt19937_64 engine{std::random_device{}()};
  std::lock_guard lock(mutex);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < bytes; ++i) {
    const auto b = static_cast<unsigned>(engine() & 0xFF);
    out += hex[b >> 4];
    out += hex[b & 0xF];
  }
  return out;
}

// The ordered JSON type keeps members in the order they are assigned, so the order of these lines
// is the order in the answer.
Json AddressJson(const ErpAddress& a) {
  Json j = Json::object();
  j["AdressNr"] = a.AdressNr;
  j["Name"] = a.Name;
  j["Vorname"] = a.Vorname;
  j["Strasse"] = a.Strasse;
  j["PLZ"] = a.PLZ;
  j["Ort"] = a.Ort;
  j["Land"] = a.Land;
  j["EMail"] = a.EMail;
  return j;
}

const std::vector<std::string> kAddressFields = {"AdressNr", "Name", "Vorname", "Strasse",
                                                 "PLZ",      "Ort",  "Land",    "EMail"};
const std::vector<std::string> kDocTypeFields = {"DokumenttypNr", "Bezeichnung"};
// The modules a login may ask for, spelled exactly so: "lag" is refused at login, although the
// path of a later request may spell the module in any case.
const std::set<std::string> kModules = {"ADR", "AUF", "LAG", "FIB", "LOH", "PRO", "DEB", "KRE"};

// Splits at the slashes first and decodes each part afterwards, so an escaped slash inside an
// article number does not split it. The result has at least one part: an empty endpoint gives one
// empty part, and "LAG/Artikel/" gives three, the last one empty.
std::vector<std::string> Segments(std::string_view endpoint) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= endpoint.size()) {
    const auto slash = endpoint.find('/', start);
    // Without a further slash the length is computed from npos and is far too large; substr cuts
    // it at the end of the text, which yields the rest.
    out.push_back(PercentDecode(endpoint.substr(start, slash - start), false));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

// The way back from Segments, for the Location header: "A/1" becomes "A%2F1" and is read again as
// one segment. Text beyond ASCII is escaped byte by byte, so a letter of two UTF-8 bytes becomes
// two escapes.
std::string PathEscapeSegment(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (const char ch : s) {
    // isalnum is undefined for negative values, and a plain char may be negative for bytes from
    // 0x80 on. The test below 0x80 keeps such bytes escaped even if the locale counts them as
    // letters.
    const auto c = static_cast<unsigned char>(ch);
    if ((std::isalnum(c) && c < 0x80) ||
        std::string_view("-_.~$&+:=@").find(ch) != std::string_view::npos) {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

bool IsJsonContent(const HttpRequest& req) {
  const auto* h = req.Header("Content-Type");
  if (!h) return false;
  // Parameters after the semicolon do not count: "application/json; charset=utf-8" is compared as
  // "application/json". Without a semicolon find gives npos and the whole value is taken.
  const std::string type(text::TrimSpace(std::string_view(h->value).substr(0, h->value.find(';'))));
  return text::EqualsIgnoringAsciiCase(type, "application/json");
}

std::string JoinModules(const std::vector<std::string>& modules) {
  std::string out;
  for (const auto& mod : modules) out += (out.empty() ? "" : ", ") + mod;
  return out.empty() ? "keine" : out;
}

// Members of the object that are not in the list (case ignored), as field errors.
using Names = std::vector<std::string_view>;

void UnknownMembers(const Json& object, const Names& known, const std::string& prefix,
                    std::vector<FieldError>& errors) {
  // A reference sent as null or with a wrong type has no members to name; its type is judged by
  // the checks of the caller.
  if (!object.is_object()) return;
  for (const auto& [key, value] : object.items()) {
    if (std::none_of(known.begin(), known.end(),
                     [&](std::string_view k) { return text::EqualsIgnoringAsciiCase(k, key); })) {
      // The prefix makes the name a path from the top of the body, so an unknown member X of the
      // first position's article is reported as "Positionen[0].Artikel.X".
      errors.push_back(
          {"UNKNOWN_FIELD", prefix + key, "Das Feld '" + prefix + key + "' ist unbekannt."});
    }
  }
}

// The members of the records an article or a document carries. A reference may be sent as
// the ERP answers it, with the master record's members (of which only the key counts).
const Names& kArticleMembers = erp_records::kArticleMembers;
const Names kUnitMembers = {"EinheitNr",   "Bezeichnung", "Abkuerzung",  "ErstelltAm",
                            "ErstelltVon", "GeaendertAm", "GeaendertVon"};
const Names kCurrencyMembers = {"WaehrungNr",  "Bezeichnung", "Kurs",
                                "Verhaeltnis", "Rundung",     "ErstelltAm",
                                "ErstelltVon", "GeaendertAm", "GeaendertVon"};
const Names kAccountMembers = {"KontoNr",     "Bezeichnung", "ErstelltAm",
                               "ErstelltVon", "GeaendertAm", "GeaendertVon"};
const Names kTaxMembers = {"SteuercodeNr", "Bezeichnung", "Satz",        "ErstelltAm",
                           "ErstelltVon",  "GeaendertAm", "GeaendertVon"};
const Names kDocumentMembers = {"Adresse",   "Datum",     "Dokumenttyp",
                                "Kondition", "Lieferart", "Positionen"};
const Names kPositionMembers = {
    "PositionNr",      "Artikel",        "Menge",
    "Positionstyp",    "Rechnen",        "GesamtrabattVerbuchungAufteilen",
    "Bezeichnung1",    "Bezeichnung2",   "Bezeichnung3",
    "Bezeichnung4",    "Bezeichnung5",   "PreisFW",
    "ExterneNotizen",  "InterneNotizen", "Gewicht",
    "EinkaufspreisSW", "Ertragskonto",   "Steuercode",
    "Steuercode1",     "Einkaufspreis"};
const Names kAddressMembers = {"AdressNr", "Name", "Vorname", "Strasse", "PLZ", "Ort"};
const Names kDocTypeMembers = {"DokumenttypNr", "Bezeichnung"};

// Unknown members of an article and of the records nested in it ("prefix" names where it sits).
void UnknownArticleMembers(const Json& a, const std::string& prefix,
                           std::vector<FieldError>& errors) {
  UnknownMembers(a, kArticleMembers, prefix, errors);
  // Holds references to the member lists, not copies. A new reference member of an article needs
  // an entry here, otherwise unknown members inside it go unreported.
  const std::pair<const char*, const Names&> nested[] = {
      {"Steuercode1", kTaxMembers},      {"EinheitLager", kUnitMembers},
      {"EinheitRechnung", kUnitMembers}, {"Waehrung", kCurrencyMembers},
      {"Ertragskonto", kAccountMembers}, {"Steuercode", kTaxMembers}};
  for (const auto& [name, members] : nested) {
    if (const Json* m = Member(a, name)) UnknownMembers(*m, members, prefix + name + ".", errors);
  }
}

// Checks the members of an article body; a list of field errors, empty when valid.
std::vector<FieldError> CheckArticle(const Json& a, bool creating) {
  // Errors are collected rather than returned at the first one, so that one answer names every bad
  // field. CreateArticle and UpdateArticle hand the same list on to StoredArticle, which adds its
  // own.
  std::vector<FieldError> errors;
  UnknownArticleMembers(a, "", errors);
  const Json* nr = Member(a, "ArtikelNr");
  // A new article needs a number that is a non-empty text. An update takes its number from the
  // path, so there the member may be missing, but if it is sent it must be a text.
  if (creating && (!nr || !nr->is_string() || nr->get<std::string>().empty())) {
    errors.push_back({"REQUIRED", "ArtikelNr", "Die Artikelnummer fehlt."});
  } else if (nr && !nr->is_string()) {
    errors.push_back({"INVALID_TYPE", "ArtikelNr", "Die Artikelnummer muss ein Text sein."});
  }
  // The description is required: a new article needs one, an update may not blank it.
  const Json* bez = Member(a, "Bezeichnung1");
  const bool blank = !bez || !bez->is_string() || bez->get<std::string>().empty();
  // For an update without Bezeichnung1 the pointer is null and nothing is reported. Sent as "", as
  // null or as a number it counts as blank and is refused, as for a new article.
  if (creating ? blank : bez && blank) {
    errors.push_back({"REQUIRED", "Bezeichnung1", "Die Bezeichnung fehlt."});
  }
  for (const char* name :
       {"Bezeichnung2", "Bezeichnung3", "Bezeichnung4", "Bezeichnung5", "ExterneNotizen"}) {
    const Json* m = Member(a, name);
    // A number is accepted for these texts as well, and null stands for no text; lists, objects
    // and booleans are refused.
    if (m && !m->is_string() && !m->is_number() && !m->is_null()) {
      errors.push_back({"INVALID_TYPE", name, std::string(name) + " muss ein Text sein."});
    }
  }
  for (const char* name : {"Steuercode1", "EinheitLager", "EinheitRechnung", "Waehrung",
                           "Ertragskonto", "Steuercode"}) {
    const Json* m = Member(a, name);
    // Null is a valid way to send no reference. Whether the key inside an object exists is not
    // asked here but in StoredArticle, which has the master tables.
    if (m && !m->is_object() && !m->is_null()) {
      errors.push_back({"INVALID_TYPE", name, std::string(name) + " muss ein Objekt sein."});
    }
  }
  if (const Json* m = Member(a, "KeinBestand"); m && !m->is_boolean() && !m->is_null()) {
    errors.push_back({"INVALID_TYPE", "KeinBestand", "KeinBestand muss true oder false sein."});
  }
  return errors;
}

// Checks the shape and not the calendar: 19 characters with digits and separators in their places.
bool ValidDate(const std::string& s) {
  // year-month-day hour:minute:second
  if (s.size() != 19) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The '9' is a marker for "a digit belongs here"; the separators stand for themselves. At
    // index 4 a '-' is wanted, at index 10 a space, at index 13 a ':', and at index 0 any digit.
    const char want = i == 4 || i == 7 ? '-' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : '9';
    if (want == '9' ? !(s[i] >= '0' && s[i] <= '9') : s[i] != want) return false;
  }
  return true;
}

}  // namespace

std::string Sha256Hex(std::string_view text) {
  // The initialiser of a static local runs once, even when several threads arrive together, so the
  // library is set up before the first hash.
  static const int init = sodium_init();
  (void)init;
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (const unsigned char b : digest) {
    // High half first, then the low half: the byte 0x3f becomes "3f". The 32 bytes give 64
    // lower-case characters.
    out += hex[b >> 4];
    out += hex[b & 0xF];
  }
  return out;
}

struct FakeErp::State {
  struct User {
    // Compared as it stands with the "Passwort" of a login, so the client has to send the digest
    // and not the password.
    std::string digest;
    // An empty list means no restriction: the user may log in to every database the fake has.
    std::vector<std::string> databases;
  };
  struct Forced {
    int status;
    // How many answers are left; the entry is removed when this reaches zero.
    int count;
    std::string body;
    std::string content_type;
    // Without the prefix, and compared exactly, case included. Empty means the entry fits any
    // request.
    std::string endpoint;
  };

  std::map<std::string, User> users;
  std::string api_key;
  std::vector<std::pair<std::string, std::string>> databases;
  // Kept sorted by AdressNr through AddAddress; the address list is built in this order.
  std::vector<ErpAddress> addresses;
  // One above the highest number given so far, and the number the next address without one gets.
  std::int64_t next_address = 1;
  std::vector<std::pair<std::string, std::string>> doc_types;
  // The key of each pair equals the record's ArtikelNr. Handlers search by the key, so both have
  // to be written together.
  std::vector<std::pair<std::string, Json>> articles;  // in creation order
  erp_records::MasterData master = erp_records::SampleMasterData();
  // Runs parallel to stored_documents: the same index is the same document. ReadDocument also
  // derives the document number from that index, so entries may only be appended, and to both
  // lists.
  std::vector<std::string> documents;  // the bodies as posted
  std::vector<Json> stored_documents;  // as the ERP keeps them
  std::int64_t next_document = 1001;
  std::map<std::string, SessionInfo> sessions;  // every session issued; ended ones not live
  std::set<std::int64_t> conditions;
  std::set<std::string> delivery_methods;

  std::chrono::milliseconds delay{0};
  int drops = 0;
  std::string drop_after_endpoint;
  int drops_after = 0;
  std::chrono::milliseconds refuse_after_drop{0};
  bool close_after_each = false;
  PutLeftOut put_left_out = PutLeftOut::kKeep;
  Observer observer;
  std::deque<Forced> forced;
  Hook hook;
  std::vector<HttpRequest> recorded;

  // Compares the number exactly, case included. The pointer leads into the vector: adding or
  // removing an article can make it invalid, so it must not be kept across such a change or beyond
  // the lock.
  Json* FindArticle(std::string_view nr) {
    for (auto& [key, value] : articles) {
      if (key == nr) return &value;
    }
    return nullptr;
  }
};

namespace {

// Checks a document body against the ERP's data; a list of field errors, empty when valid.
std::vector<FieldError> CheckDocument(const Json& d, FakeErp::State& s) {
  std::vector<FieldError> errors;
  UnknownMembers(d, kDocumentMembers, "", errors);
  const Json* adr = Member(d, "Adresse");
  // The number hangs on two optional levels. A missing address, a missing number and a number sent
  // as text all end in the same REQUIRED error; only an integer is looked up.
  const Json* adr_nr = adr ? Member(*adr, "AdressNr") : nullptr;
  if (adr) UnknownMembers(*adr, kAddressMembers, "Adresse.", errors);
  if (!adr_nr || !adr_nr->is_number_integer()) {
    errors.push_back({"REQUIRED", "Adresse", "Die Adresse fehlt."});
  } else if (std::none_of(s.addresses.begin(), s.addresses.end(), [&](const ErpAddress& a) {
               return a.AdressNr == adr_nr->get<std::int64_t>();
             })) {
    errors.push_back({"NOT_FOUND", "Adresse", "Die Adresse existiert nicht."});
  }
  const Json* typ = Member(d, "Dokumenttyp");
  const Json* typ_nr = typ ? Member(*typ, "DokumenttypNr") : nullptr;
  if (typ) UnknownMembers(*typ, kDocTypeMembers, "Dokumenttyp.", errors);
  if (!typ_nr || !typ_nr->is_string()) {
    errors.push_back({"REQUIRED", "Dokumenttyp", "Der Dokumenttyp fehlt."});
  } else if (std::none_of(s.doc_types.begin(), s.doc_types.end(),
                          [&](const auto& t) { return t.first == typ_nr->get<std::string>(); })) {
    errors.push_back({"NOT_FOUND", "Dokumenttyp", "Der Dokumenttyp existiert nicht."});
  }
  // The references to master tables: the record, its key member, whether the key exists.
  const auto reference = [&](const char* name, const char* key, const char* label,
                             const std::function<bool(const Json&)>& exists) {
    const Json* record = Member(d, name);
    const Json* nr = record ? Member(*record, key) : nullptr;
    // Only the key itself is accepted in these two references; any further member is reported as
    // unknown.
    if (record) UnknownMembers(*record, Names{key}, std::string(name) + ".", errors);
    if (!nr || !exists(*nr)) {
      // The pointer to the key chooses both code and text: no key gives REQUIRED and "fehlt", a
      // key that is unknown or has the wrong type gives NOT_FOUND and "existiert nicht".
      errors.push_back({nr ? "NOT_FOUND" : "REQUIRED", name,
                        std::string(label) + (nr ? " existiert nicht." : " fehlt.")});
    }
  };
  reference("Kondition", "KonditionNr", "Die Kondition", [&](const Json& nr) {
    return nr.is_number_integer() && s.conditions.contains(nr.get<std::int64_t>());
  });
  reference("Lieferart", "LieferartNr", "Die Lieferart", [&](const Json& nr) {
    return nr.is_string() && s.delivery_methods.contains(nr.get<std::string>());
  });
  // The date may be left out, in which case StoredDocument takes the present time. Sent as null it
  // is not a text and is refused.
  if (const Json* datum = Member(d, "Datum");
      datum && !(datum->is_string() && ValidDate(datum->get<std::string>()))) {
    errors.push_back({"INVALID_VALUE", "Datum", "Das Datum ist ungültig."});
  }
  const Json* pos = Member(d, "Positionen");
  // Missing, null and empty count as the same mistake. The return is needed because the loop below
  // reads through the pointer and expects a list.
  if (!pos || pos->is_null() || (pos->is_array() && pos->empty())) {
    errors.push_back({"REQUIRED", "Positionen", "Ein Dokument braucht mindestens eine Position."});
    return errors;
  }
  if (!pos->is_array()) {
    errors.push_back({"INVALID_TYPE", "Positionen", "Positionen muss eine Liste sein."});
    return errors;
  }
  for (std::size_t i = 0; i < pos->size(); ++i) {
    const Json& p = (*pos)[i];
    const std::string where = "Positionen[" + std::to_string(i) + "].";
    if (!p.is_object()) {
      // The checks that follow read members, so an entry that is no object is reported and passed
      // over; the remaining positions are still checked.
      errors.push_back({"INVALID_TYPE", "Positionen", "Eine Position muss ein Objekt sein."});
      continue;
    }
    UnknownMembers(p, kPositionMembers, where, errors);
    const Json* art = Member(p, "Artikel");
    if (art) UnknownArticleMembers(*art, where + "Artikel.", errors);
    for (const char* name : {"Ertragskonto", "Steuercode", "Steuercode1"}) {
      if (const Json* m = Member(p, name)) {
        UnknownMembers(*m, std::string_view(name) == "Ertragskonto" ? kAccountMembers : kTaxMembers,
                       where + name + ".", errors);
      }
    }
    const Json* typ_pos = Member(p, "Positionstyp");
    // A type that is missing or no integer becomes 0, which is neither 1 nor 2 and so ends in the
    // error of the last branch.
    const std::int64_t kind =
        typ_pos && typ_pos->is_number_integer() ? typ_pos->get<std::int64_t>() : 0;
    if (kind == 1) {
      const Json* art_nr = art ? Member(*art, "ArtikelNr") : nullptr;
      // The pointer is tested before the type and the type before the lookup, since get throws
      // when the value is no text.
      if (!art_nr || !art_nr->is_string() || !s.FindArticle(art_nr->get<std::string>())) {
        errors.push_back(
            {"NOT_FOUND", where + "Artikel",
             "Der Artikel '" + (art_nr ? TextOf(*art_nr) : "") + "' existiert nicht."});
      }
    } else if (kind == 2) {
      const Json* bez = Member(p, "Bezeichnung1");
      if (!bez || !bez->is_string() || bez->get<std::string>().empty()) {
        errors.push_back(
            {"REQUIRED", where + "Bezeichnung1", "Eine freie Position braucht eine Bezeichnung."});
      }
      const Json* menge = Member(p, "Menge");
      if (!menge || !menge->is_number()) {
        errors.push_back({"REQUIRED", where + "Menge", "Eine freie Position braucht eine Menge."});
      }
    } else {
      errors.push_back({"INVALID_VALUE", where + "Positionstyp",
                        "Der Positionstyp muss 1 (Artikel) oder 2 (frei) sein."});
    }
  }
  return errors;
}

// The document as the ERP keeps and answers it (after CheckDocument found it valid): its
// number, the address and type with their members, the positions with the article's texts
// and price, and the server's own members.
Json StoredDocument(const Json& d, std::int64_t nr, const FakeErp::State& s,
                    const std::string& user) {
  Json out = Json::object();
  out["DokumentNr"] = nr;
  // The members are used without a test for nullptr here and below, because CheckDocument has
  // refused every body that lacks them. Call this function only after that check found no errors.
  const std::string typ = TextOf(*Member(*Member(d, "Dokumenttyp"), "DokumenttypNr"));
  Json type = Json::object();
  type["DokumenttypNr"] = typ;
  for (const auto& [key, name] : s.doc_types) {
    if (key == typ) type["Bezeichnung"] = name;
  }
  out["Dokumenttyp"] = type;
  const auto adr = Member(*Member(d, "Adresse"), "AdressNr")->get<std::int64_t>();
  for (const auto& a : s.addresses) {
    if (a.AdressNr == adr) out["Adresse"] = AddressJson(a);
  }
  const Json* datum = Member(d, "Datum");
  out["Datum"] = datum ? TextOf(*datum) : erp_records::Now();
  Json kondition = Json::object();
  kondition["KonditionNr"] = *Member(*Member(d, "Kondition"), "KonditionNr");
  out["Kondition"] = kondition;
  Json lieferart = Json::object();
  lieferart["LieferartNr"] = *Member(*Member(d, "Lieferart"), "LieferartNr");
  out["Lieferart"] = lieferart;
  out["Positionen"] = Json::array();
  std::int64_t number = 0;
  for (const Json& p : *Member(d, "Positionen")) {
    // Counts every position, including those that bring their own number. Three positions of which
    // the second is sent as 5 are stored as 10, 5 and 30.
    number += 10;
    const Json* given_nr = Member(p, "PositionNr");
    const std::int64_t kind = Member(p, "Positionstyp")->get<std::int64_t>();
    Json position = Json::object();
    position["PositionNr"] =
        given_nr && given_nr->is_number_integer() ? given_nr->get<std::int64_t>() : number;
    position["Positionstyp"] = kind;
    // What the position sends goes before the article's own text and price, which are taken only
    // when the member is missing altogether.
    const Json* text = Member(p, "Bezeichnung1");
    const Json* price = Member(p, "PreisFW");
    // Stays null for a free position, so the answer has the member "Artikel" in either case.
    Json article = nullptr;
    if (kind == 1) {
      const std::string art_nr = TextOf(*Member(*Member(p, "Artikel"), "ArtikelNr"));
      for (const auto& [key, stored] : s.articles) {
        if (key != art_nr) continue;
        article = Json::object();
        article["ArtikelNr"] = key;
        article["Bezeichnung1"] = *Member(stored, "Bezeichnung1");
        if (!text) text = Member(stored, "Bezeichnung1");
        if (!price) price = Member(stored, "Verkaufspreis1");
      }
    }
    position["Artikel"] = article;
    position["Bezeichnung1"] = text ? *text : Json();
    const Json* menge = Member(p, "Menge");
    position["Menge"] = menge && menge->is_number() ? *menge : Json(0);
    // A price that was sent but is no number, such as null, becomes 0. The article's price does
    // not step in, because the member was present.
    position["PreisFW"] = price && price->is_number() ? *price : Json(0);
    const Json* rechnen = Member(p, "Rechnen");
    position["Rechnen"] = rechnen && rechnen->is_boolean() && rechnen->get<bool>();
    out["Positionen"].push_back(position);
  }
  // Read once, so that a new document has the same moment as its creation and its change.
  const std::string now = erp_records::Now();
  out["ErstelltAm"] = now;
  out["ErstelltVon"] = user;
  out["GeaendertAm"] = now;
  out["GeaendertVon"] = user;
  return out;
}

}  // namespace

FakeErp::FakeErp() : FakeErp(Setup{}) {}

// The state has to exist before the sample data is loaded, as the loading fills it.
FakeErp::FakeErp(Setup setup) : setup_(std::move(setup)), state_(std::make_unique<State>()) {
  if (setup_.sample_data) LoadSampleData();
}

// The handler given to the server captures this object, so the server is stopped before the
// members it uses are destroyed.
FakeErp::~FakeErp() { Stop(); }

Error FakeErp::Start(int port) {
  {
    std::lock_guard lock(mutex_);
    // Stop leaves the flag set. Without this reset a fake that is started again would drop every
    // request.
    stopping_ = false;
  }
  HttpServer::TlsFiles files{setup_.cert_file, setup_.key_file};
  return server_.Start([this](const HttpRequest& req) { return Handle(req); },
                       setup_.tls ? &files : nullptr, port);
}

// The order counts: the fault plan is released and delayed requests are woken before the server is
// stopped, so that they do not first sit out their delay.
void FakeErp::Stop() {
  if (faults_) faults_->Release();
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex on which the delayed requests wait. Otherwise the change could fall
    // between their look at the flag and their going to sleep, and the wake-up would be lost.
    stopping_ = true;
  }
  wake_.notify_all();
  server_.Stop();
}

int FakeErp::port() const { return server_.port(); }

std::string FakeErp::HostUrl() const {
  return std::string(setup_.tls ? "https" : "http") + "://127.0.0.1";
}

std::string FakeErp::BaseUrl() const { return HostUrl() + ":" + std::to_string(port()); }

// The endpoint comes without a leading slash, as the prefix already ends in one. It is not escaped
// here; CreateArticle escapes the number before it calls this.
std::string FakeErp::ApiUrl(std::string_view endpoint) const {
  return BaseUrl() + std::string(kPrefix) + std::string(endpoint);
}

void FakeErp::AddUser(const std::string& name, const std::string& password_digest,
                      std::vector<std::string> databases) {
  std::lock_guard lock(mutex_);
  // A user of the same name is replaced, digest and databases together.
  state_->users[name] = {password_digest, std::move(databases)};
}

void FakeErp::SetApiKey(const std::string& digest) {
  std::lock_guard lock(mutex_);
  state_->api_key = digest;
}

void FakeErp::AddDatabase(const std::string& name, const std::string& bezeichnung) {
  std::lock_guard lock(mutex_);
  state_->databases.emplace_back(name, bezeichnung);
}

void FakeErp::ClearDatabases() {
  std::lock_guard lock(mutex_);
  state_->databases.clear();
}

std::int64_t FakeErp::AddAddress(ErpAddress address) {
  std::lock_guard lock(mutex_);
  // Number 0 asks for the next free one. On an empty list two addresses with 0 and 50 get 1 and
  // 50, and the next one with 0 gets 51. An explicit 10 after that leaves the counter at 52.
  if (address.AdressNr == 0) address.AdressNr = state_->next_address;
  state_->next_address = std::max(state_->next_address, address.AdressNr + 1);
  const std::int64_t nr = address.AdressNr;
  auto& list = state_->addresses;
  // upper_bound finds the place behind all smaller and equal numbers, so the list stays sorted and
  // an address with a number already there comes after the earlier one.
  const auto at =
      std::upper_bound(list.begin(), list.end(), nr,
                       [](std::int64_t n, const ErpAddress& a) { return n < a.AdressNr; });
  list.insert(at, std::move(address));
  return nr;
}

void FakeErp::ClearAddresses() {
  std::lock_guard lock(mutex_);
  state_->addresses.clear();
  // Numbering starts again, so addresses added afterwards get the numbers from 1 on.
  state_->next_address = 1;
}

void FakeErp::AddDocumentType(const std::string& nr, const std::string& bezeichnung) {
  std::lock_guard lock(mutex_);
  state_->doc_types.emplace_back(nr, bezeichnung);
}

void FakeErp::AddCondition(std::int64_t nr) {
  std::lock_guard lock(mutex_);
  state_->conditions.insert(nr);
}

void FakeErp::AddDeliveryMethod(const std::string& nr) {
  std::lock_guard lock(mutex_);
  state_->delivery_methods.insert(nr);
}

void FakeErp::ClearDocumentTypes() {
  std::lock_guard lock(mutex_);
  state_->doc_types.clear();
}

// Skips CheckArticle, so a test can store what a client could not, for example an article without
// a description. An article already there is replaced and not merged, as no stored record is
// handed over, but it keeps its place in the list. Text that is no JSON throws from the parser.
void FakeErp::PutArticle(const std::string& json_object) {
  std::lock_guard lock(mutex_);
  std::vector<FieldError> errors;
  Json a = erp_records::StoredArticle(Json::parse(json_object), nullptr, state_->master, "ADMIN",
                                      errors);
  if (!errors.empty()) {
    throw std::invalid_argument("fake ERP: the article cannot be stored: " + errors[0].message);
  }
  const std::string nr = TextOf(a.at("ArtikelNr"));
  if (Json* existing = state_->FindArticle(nr)) {
    *existing = std::move(a);
  } else {
    state_->articles.emplace_back(nr, std::move(a));
  }
}

bool FakeErp::RemoveArticle(std::string_view nr) {
  std::lock_guard lock(mutex_);
  return std::erase_if(state_->articles, [&](const auto& entry) { return entry.first == nr; }) > 0;
}

std::optional<std::string> FakeErp::Article(std::string_view nr) const {
  std::lock_guard lock(mutex_);
  if (const Json* a = state_->FindArticle(nr)) return Dump(*a);
  return std::nullopt;
}

std::size_t FakeErp::ArticleCount() const {
  std::lock_guard lock(mutex_);
  return state_->articles.size();
}

std::vector<std::string> FakeErp::Documents() const {
  std::lock_guard lock(mutex_);
  return state_->documents;
}

std::string FakeErp::StateJson() const {
  std::lock_guard lock(mutex_);
  Json state = Json::object();
  state["articles"] = Json::array();
  for (const auto& [nr, article] : state_->articles) state["articles"].push_back(article);
  state["documents"] = state_->stored_documents;
  // Ended sessions stay in the map, so its size would count too many.
  state["live_sessions"] = std::count_if(state_->sessions.begin(), state_->sessions.end(),
                                         [](const auto& s) { return s.second.live; });
  return Dump(state);
}

std::vector<std::string> FakeErp::Sessions() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [id, s] : state_->sessions) {
    if (s.live) out.push_back(id);
  }
  return out;
}

// Also gives a session that has ended, with live set to false; only an id that was never issued
// gives nothing.
std::optional<FakeErp::SessionInfo> FakeErp::Session(const std::string& id) const {
  std::lock_guard lock(mutex_);
  const auto it = state_->sessions.find(id);
  if (it == state_->sessions.end()) return std::nullopt;
  return it->second;
}

std::optional<FakeErp::SessionInfo> FakeErp::SessionOf(const HttpRequest& req,
                                                       const HttpReply& reply) const {
  // A login has no session in its request, the new id is only in its 201 answer. Other requests,
  // including a logout, name theirs in the request header. No lock is taken here because Session
  // takes it.
  if (reply.status == 201) {
    for (const auto& h : reply.headers) {
      if (text::EqualsIgnoringAsciiCase(h.name, "pxsessionid")) return Session(h.value);
    }
  }
  if (const auto* h = req.Header("pxsessionid")) return Session(h->value);
  return std::nullopt;
}

void FakeErp::ExpireSessions() {
  std::lock_guard lock(mutex_);
  // Marks the sessions and keeps them, so that Session can still tell who they belonged to while
  // Route refuses them.
  for (auto& [id, s] : state_->sessions) s.live = false;
}

void FakeErp::SetDelay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  state_->delay = delay;
}

void FakeErp::DropConnections(int count) {
  std::lock_guard lock(mutex_);
  // Sets the number of requests still to drop and does not add to an earlier one, so 0 switches
  // dropping off.
  state_->drops = count;
}

// Unlike DropConnections, the request is carried out and only its answer is lost, so a client that
// repeats it meets the changed data. The endpoint is named without the prefix and compared
// ignoring case. A new call replaces the earlier setting.
void FakeErp::DropAfterDoing(std::string endpoint, int count, std::chrono::milliseconds refuse) {
  std::lock_guard lock(mutex_);
  state_->drop_after_endpoint = std::move(endpoint);
  state_->drops_after = count;
  state_->refuse_after_drop = refuse;
}

void FakeErp::CloseAfterEachAnswer(bool on) {
  std::lock_guard lock(mutex_);
  state_->close_after_each = on;
}

void FakeErp::ForceStatus(int status, int count, std::string body, std::string content_type,
                          std::string endpoint) {
  std::lock_guard lock(mutex_);
  // Entries queue up in the order of the calls. A request takes the first entry that fits its
  // endpoint, so entries for other endpoints do not hold it up.
  state_->forced.push_back(
      {status, count, std::move(body), std::move(content_type), std::move(endpoint)});
}

void FakeErp::ForceHtml500(int count) {
  // The umlaut is written as its two UTF-8 bytes. The second escape ends where it should because
  // the letter after it, "g", is no hexadecimal digit.
  ForceStatus(500, count,
              "<!DOCTYPE html>\n<html><head><title>500 Internal Server Error</title></head>"
              "<body><h1>Internal Server Error</h1><p>Der Dienst ist nicht verf\xC3\xBCgbar.</p>"
              "</body></html>\n",
              "text/html; charset=utf-8");
}

void FakeErp::SetPutLeftOut(PutLeftOut mode) {
  std::lock_guard lock(mutex_);
  state_->put_left_out = mode;
}

void FakeErp::SetHook(Hook hook) {
  std::lock_guard lock(mutex_);
  state_->hook = std::move(hook);
}

void FakeErp::SetFaultPlan(std::shared_ptr<FaultPlan> plan) { faults_ = std::move(plan); }

void FakeErp::SetObserver(Observer observer) {
  std::lock_guard lock(mutex_);
  state_->observer = std::move(observer);
}

std::vector<HttpRequest> FakeErp::Recorded() const {
  std::lock_guard lock(mutex_);
  return state_->recorded;
}

void FakeErp::ClearRecorded() {
  std::lock_guard lock(mutex_);
  state_->recorded.clear();
}

int FakeErp::Connections() const { return server_.connections(); }

int FakeErp::TlsHandshakes() const { return server_.handshakes(); }

int FakeErp::ResumedTlsHandshakes() const { return server_.resumed_handshakes(); }

void FakeErp::SetConnectDelay(std::chrono::milliseconds delay) { server_.SetConnectDelay(delay); }

HttpReply FakeErp::Handle(const HttpRequest& req) {
  // With a plan set, Answer is handed over as a callable, so it is the plan that runs it.
  HttpReply reply =
      faults_ ? faults_->Serve(req, server_, [&] { return Answer(req); }) : Answer(req);
  Observer observer;
  {
    std::lock_guard lock(mutex_);
    // Copied under the lock and called without it: an observer may then call methods such as
    // SessionOf, which take the same mutex.
    observer = state_->observer;
  }
  if (observer) observer(req, reply);
  return reply;
}

HttpReply FakeErp::Answer(const HttpRequest& req) {
  HttpReply reply = AnswerOrDrop(req);
  std::lock_guard lock(mutex_);
  // A request that was dropped before it was carried out must not use up the count of
  // DropAfterDoing, which is meant for requests that were done.
  if (reply.drop) return reply;
  const std::string endpoint =
      req.path.starts_with(kPrefix) ? req.path.substr(kPrefix.size()) : req.path;
  if (state_->drops_after > 0 &&
      text::EqualsIgnoringAsciiCase(endpoint, state_->drop_after_endpoint)) {
    --state_->drops_after;
    reply.drop = true;  // done, but the answer never leaves
    if (state_->refuse_after_drop.count() > 0) {
      server_.RefuseConnectionsFor(state_->refuse_after_drop);
    }
  }
  reply.close_after = reply.close_after || state_->close_after_each;
  return reply;
}

HttpReply FakeErp::AnswerOrDrop(const HttpRequest& req) {
  Hook hook;
  {
    std::unique_lock lock(mutex_);
    // Recorded before anything else, so requests that are then delayed, dropped or given a forced
    // answer are in the list too.
    state_->recorded.push_back(req);
    if (state_->delay.count() > 0) {
      // The mutex is released while waiting, so other requests and the setters go on. Stop ends
      // the wait early through the flag.
      wake_.wait_for(lock, state_->delay, [this] { return stopping_; });
    }
    // Looked at after the wait, since the fake may have been stopped in the meantime; a request
    // without delay is caught here as well.
    if (stopping_) return HttpReply{0, {}, {}, true, false};
    if (state_->drops > 0) {
      --state_->drops;
      return HttpReply{0, {}, {}, true, false};
    }
    const std::string endpoint =
        req.path.starts_with(kPrefix) ? req.path.substr(kPrefix.size()) : req.path;
    // A forced answer comes before hook and routes: no session is checked and no data is touched.
    for (auto it = state_->forced.begin(); it != state_->forced.end(); ++it) {
      if (!it->endpoint.empty() && it->endpoint != endpoint) continue;
      HttpReply reply;
      reply.status = it->status;
      reply.body = it->body;
      if (!it->content_type.empty()) reply.headers.push_back({"Content-Type", it->content_type});
      // Counted after the answer was built: a count of 2 goes to 1 and stays, then to 0 and the
      // entry is erased. Erasing ends the iterator's validity, which does no harm because the loop
      // is left at once.
      if (--it->count <= 0) state_->forced.erase(it);
      return reply;
    }
    hook = state_->hook;
  }
  if (hook) {
    // Runs without the mutex, so the hook may call the fake's own methods. When it returns
    // nothing, the request goes on to the routes.
    if (auto reply = hook(req)) return *reply;
  }
  // The lock was given up for the hook, so the state may have changed; Route looks everything up
  // anew.
  std::lock_guard lock(mutex_);
  return Route(req);
}

namespace {

// One request on its way through the routes: what was asked, the ERP's state and the user of
// the request's session (routes that need one).
struct Call {
  const HttpRequest& req;
  // The decoded segments below the prefix. Handlers of a route with "*" read seg[2] without a
  // test, which holds because PathMatches has compared the number of segments.
  const std::vector<std::string>& seg;
  FakeErp::State& s;
  const FakeErp& erp;
  // Filled by Route only after the session was checked, so it is empty for the routes that need
  // none.
  std::string user;
};

// Who may use a route: anyone (the login), whoever knows the API key, or a live session
// logged in with the path's module (the document types are master data every session reads).
enum class Access { kOpen, kKey, kSession, kAnySession };

// --- reads authenticated by the key alone ---------------------------------------------------

bool KeyMatches(const Call& c) {
  // When the query names the key more than once, the last one counts. As long as no key was set
  // with SetApiKey, every request is refused.
  const auto keys = c.req.Query("key");
  return !c.s.api_key.empty() && !keys.empty() && keys.back() == c.s.api_key;
}

HttpReply WrongKey() { return ErrorReply(401, "UNAUTHORIZED", "Der API-Schlüssel ist ungültig."); }

HttpReply ReadDatabases(Call& c) {
  // Route lets requests for key routes through unchecked, so each handler of such a route has to
  // begin with this test.
  if (!KeyMatches(c)) return WrongKey();
  Json list = Json::array();
  for (const auto& [name, bez] : c.s.databases) {
    Json db = Json::object();
    db["Name"] = name;
    db["Bezeichnung"] = bez;
    list.push_back(db);
  }
  return JsonReply(200, list);
}

HttpReply ReadInfo(Call& c) {
  if (!KeyMatches(c)) return WrongKey();
  Json info = Json::object();
  info["Version"] = "4.0.1001.0";
  info["NeuesteVersion"] = "4.0.1001.0";
  info["Instanz"] = "Orvandel Testsystem";
  return JsonReply(200, info);
}

// --- login and logout -----------------------------------------------------------------------

HttpReply LogOut(Call& c) {
  // The route is open because the session is checked here. A second logout with the same id finds
  // it no longer live and gets 401, like an unknown id or a missing header.
  const auto* h = c.req.Header("pxsessionid");
  const auto it = h ? c.s.sessions.find(h->value) : c.s.sessions.end();
  if (it == c.s.sessions.end() || !it->second.live) return Unauthorized();
  it->second.live = false;
  return HttpReply{204, {}, {}, false};
}

HttpReply LogIn(Call& c) {
  FakeErp::State& s = c.s;
  auto [login, problem] = ParseBody(c.req.body);
  if (!problem.empty()) return InvalidJson(problem);
  std::vector<FieldError> errors;
  const Json* user = Member(login, "Benutzer");
  const Json* pass = Member(login, "Passwort");
  const Json* db = Member(login, "Datenbank");
  const Json* db_name = db ? Member(*db, "Name") : nullptr;
  const Json* modules = Member(login, "Module");
  if (!user || !user->is_string()) errors.push_back({"REQUIRED", "Benutzer", "Benutzer fehlt."});
  if (!pass || !pass->is_string()) errors.push_back({"REQUIRED", "Passwort", "Passwort fehlt."});
  if (!db_name || !db_name->is_string()) {
    errors.push_back({"REQUIRED", "Datenbank", "Datenbank fehlt."});
  }
  std::vector<std::string> module_list;
  // Module may be left out or null. The session then has no modules and reaches only the routes
  // open to any session, such as the document types.
  if (modules && !modules->is_null()) {
    if (!modules->is_array()) {
      errors.push_back({"INVALID_TYPE", "Module", "Module muss eine Liste sein."});
    } else {
      for (const auto& mod : *modules) {
        if (!mod.is_string() || !kModules.contains(mod.get<std::string>())) {
          errors.push_back({"INVALID_VALUE", "Module", "Unbekanntes Modul: " + TextOf(mod)});
          // One unknown module is enough to refuse the login, so the rest of the list is not
          // looked at.
          break;
        }
        module_list.push_back(mod.get<std::string>());
      }
    }
  }
  // From here on the three pointers are known to be set and to point to texts. The later refusals
  // follow in the order database unknown (404), wrong user or password (401), database not allowed
  // for the user (403).
  if (!errors.empty()) {
    return ErrorReply(400, "VALIDATION", "Die Anmeldedaten sind unvollständig.", errors);
  }
  const std::string database = db_name->get<std::string>();
  const auto known = std::find_if(s.databases.begin(), s.databases.end(), [&](const auto& d) {
    return text::EqualsIgnoringAsciiCase(d.first, database);
  });
  if (known == s.databases.end()) {
    return NotFound("Die Datenbank '" + database + "' existiert nicht.");
  }
  const auto u = s.users.find(user->get<std::string>());
  if (u == s.users.end() || u->second.digest != pass->get<std::string>()) {
    return ErrorReply(401, "UNAUTHORIZED", "Benutzername oder Passwort ist falsch.");
  }
  const auto& allowed = u->second.databases;
  if (!allowed.empty() && std::none_of(allowed.begin(), allowed.end(), [&](const auto& d) {
        return text::EqualsIgnoringAsciiCase(d, database);
      })) {
    return ErrorReply(403, "FORBIDDEN", "Kein Zugriff auf die Datenbank '" + database + "'.");
  }
  const std::string id = RandomHex(16);
  // Takes the database name as it was configured and not as the client spelled it, since the
  // comparison above ignores case.
  s.sessions[id] = {u->first, known->first, module_list, true};
  return HttpReply{201, {{"pxsessionid", id}}, {}, false};
}

// --- addresses and document types -----------------------------------------------------------

HttpReply ListAddresses(Call& c) {
  std::vector<Json> rows;
  for (const auto& a : c.s.addresses) rows.push_back(AddressJson(a));
  return ListReply(c.req, rows, kAddressFields);
}

HttpReply ReadAddress(Call& c) {
  for (const auto& a : c.s.addresses) {
    // Compared as text, so only the plain spelling matches: "7" finds address 7 and "007" does
    // not. A segment that is no number simply finds nothing.
    if (std::to_string(a.AdressNr) == c.seg[2]) {
      return JsonReply(200, SelectFields(AddressJson(a), FieldsParam(c.req)));
    }
  }
  return NotFound("Die Adresse '" + c.seg[2] + "' wurde nicht gefunden.");
}

HttpReply ListDocumentTypes(Call& c) {
  std::vector<Json> rows;
  for (const auto& [nr, bez] : c.s.doc_types) {
    Json t = Json::object();
    t["DokumenttypNr"] = nr;
    t["Bezeichnung"] = bez;
    rows.push_back(t);
  }
  return ListReply(c.req, rows, kDocTypeFields);
}

// --- articles -------------------------------------------------------------------------------

HttpReply ArticleNotFound(const std::string& nr) {
  return NotFound("Der Artikel '" + nr + "' wurde nicht gefunden.");
}

HttpReply ListArticles(Call& c) { return erp_lists::ArticleList(c.req, c.s.articles); }

HttpReply CreateArticle(Call& c) {
  auto [a, problem] = ParseBody(c.req.body);
  if (!problem.empty()) return InvalidJson(problem);
  if (!a.is_object()) return InvalidJson("ein Objekt wird erwartet");
  auto errors = CheckArticle(a, true);
  // Called even when errors were found already, so the answer also names unknown references and
  // bad decimals. The result is used only if the list stays empty.
  Json stored = erp_records::StoredArticle(a, nullptr, c.s.master, c.user, errors);
  if (!errors.empty()) {
    return ErrorReply(422, "VALIDATION", "Ein oder mehrere Felder sind ungültig.", errors);
  }
  const std::string nr = Member(a, "ArtikelNr")->get<std::string>();
  // Asked after validation, so an invalid body for a number already taken gets 422 and not 409.
  if (c.s.FindArticle(nr)) {
    return ErrorReply(409, "ALREADY_EXISTS", "Der Artikel '" + nr + "' existiert bereits.",
                      {{"ALREADY_EXISTS", "ArtikelNr", "Artikelnummer vergeben."}});
  }
  stored["ArtikelNr"] = nr;
  c.s.articles.emplace_back(nr, std::move(stored));
  return HttpReply{
      201, {{"Location", c.erp.ApiUrl("LAG/Artikel/" + PathEscapeSegment(nr))}}, {}, false};
}

HttpReply ReadArticle(Call& c) {
  const Json* existing = c.s.FindArticle(c.seg[2]);
  if (!existing) return ArticleNotFound(c.seg[2]);
  return JsonReply(200, SelectFields(*existing, FieldsParam(c.req)));
}

HttpReply DeleteArticle(Call& c) {
  const std::string& nr = c.seg[2];
  // An article that was already removed gives 404, so repeating a delete is noticed.
  if (!c.s.FindArticle(nr)) return ArticleNotFound(nr);
  std::erase_if(c.s.articles, [&](const auto& entry) { return entry.first == nr; });
  return HttpReply{204, {}, {}, false};
}

HttpReply UpdateArticle(Call& c) {
  const std::string& nr = c.seg[2];
  // The pointer is still valid at the end, since nothing in between adds or removes articles and
  // the mutex is held throughout.
  Json* existing = c.s.FindArticle(nr);
  if (!existing) return ArticleNotFound(nr);
  auto [a, problem] = ParseBody(c.req.body);
  if (!problem.empty()) return InvalidJson(problem);
  if (!a.is_object()) return InvalidJson("ein Objekt wird erwartet");
  auto errors = CheckArticle(a, false);
  if (const Json* body_nr = Member(a, "ArtikelNr");
      body_nr && body_nr->is_string() && body_nr->get<std::string>() != nr) {
    errors.push_back({"INVALID_VALUE", "ArtikelNr", "Die Artikelnummer passt nicht zur Adresse."});
  }
  // Members not sent stay as they are, or are reset (SetPutLeftOut).
  const Json base = c.s.put_left_out == FakeErp::PutLeftOut::kReset
                        ? erp_records::ResetArticle(*existing)
                        : *existing;
  Json stored = erp_records::StoredArticle(a, &base, c.s.master, c.user, errors);
  if (!errors.empty()) {
    return ErrorReply(422, "VALIDATION", "Ein oder mehrere Felder sind ungültig.", errors);
  }
  // Written after the merge so that the record agrees with the key it is stored under.
  stored["ArtikelNr"] = nr;
  *existing = std::move(stored);
  return HttpReply{204, {}, {}, false};
}

// --- documents ------------------------------------------------------------------------------

HttpReply CreateDocument(Call& c) {
  auto [d, problem] = ParseBody(c.req.body);
  if (!problem.empty()) return InvalidJson(problem);
  if (!d.is_object()) return InvalidJson("ein Objekt wird erwartet");
  std::vector<FieldError> errors = CheckDocument(d, c.s);
  if (!errors.empty()) {
    return ErrorReply(422, "VALIDATION", "Ein oder mehrere Felder sind ungültig.", errors);
  }
  // The number is taken only after the document was found valid. Refused documents leave no gap,
  // and ReadDocument depends on that.
  const std::int64_t nr = c.s.next_document++;
  c.s.documents.push_back(c.req.body);
  c.s.stored_documents.push_back(StoredDocument(d, nr, c.s, c.user));
  return HttpReply{
      201, {{"Location", c.erp.ApiUrl("AUF/Dokument/" + std::to_string(nr))}}, {}, false};
}

HttpReply ReadDocument(Call& c) {
  // The first number follows from the counter: after three documents it stands at 1004, and 1004 -
  // 3 gives 1001. Index 1 is then document 1002. This holds only while numbers have no gaps and
  // documents are never removed.
  const std::int64_t first = c.s.next_document - static_cast<std::int64_t>(c.s.documents.size());
  for (std::size_t i = 0; i < c.s.documents.size(); ++i) {
    if (std::to_string(first + static_cast<std::int64_t>(i)) == c.seg[2]) {
      return JsonReply(200, c.s.stored_documents[i]);
    }
  }
  return NotFound("Das Dokument '" + c.seg[2] + "' wurde nicht gefunden.");
}

// The ERP's endpoints as a table of routes: method, path below "/pxapi/v2/" ("*" stands for
// one segment; names compare without regard to case), who may use it and what answers it.
struct RouteEntry {
  std::string_view method;
  std::string_view path;
  Access access;
  HttpReply (*answer)(Call&);
};

// Entries with the same path need the same access, because Route takes the access from the last
// entry whose path fits, whatever its method. A new handler gets its session check from this
// column, except for kKey, where it has to check the key itself.
constexpr RouteEntry kRoutes[] = {
    {"GET", "PRO/Datenbank", Access::kKey, ReadDatabases},
    {"GET", "PRO/Info", Access::kKey, ReadInfo},
    {"DELETE", "PRO/Login", Access::kOpen, LogOut},
    {"POST", "PRO/Login", Access::kOpen, LogIn},
    {"GET", "ADR/Adresse", Access::kSession, ListAddresses},
    {"GET", "ADR/Adresse/*", Access::kSession, ReadAddress},
    {"GET", "AUF/Dokumenttyp", Access::kAnySession, ListDocumentTypes},
    {"GET", "LAG/Artikel", Access::kSession, ListArticles},
    {"POST", "LAG/Artikel", Access::kSession, CreateArticle},
    {"GET", "LAG/Artikel/*", Access::kSession, ReadArticle},
    {"DELETE", "LAG/Artikel/*", Access::kSession, DeleteArticle},
    {"PUT", "LAG/Artikel/*", Access::kSession, UpdateArticle},
    {"POST", "AUF/Dokument", Access::kSession, CreateDocument},
    {"GET", "AUF/Dokument/*", Access::kSession, ReadDocument},
};

bool PathMatches(std::string_view pattern, const std::vector<std::string>& seg) {
  const std::vector<std::string> want = Segments(pattern);
  if (want.size() != seg.size()) return false;
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (want[i] != "*" && !text::EqualsIgnoringAsciiCase(seg[i], want[i])) return false;
  }
  return true;
}

}  // namespace

// Runs with the mutex held. A path no route has needs a session like any other and is then
// not found; a path with routes but none for the method is not allowed.
HttpReply FakeErp::Route(const HttpRequest& req) {
  if (!req.path.starts_with(kPrefix)) return NotFound("Der Endpunkt wurde nicht gefunden.");
  const std::vector<std::string> seg = Segments(std::string_view(req.path).substr(kPrefix.size()));
  // Tested before path and session, so a POST with another content type gets 415 even when its
  // session has ended.
  if ((req.method == "POST" || req.method == "PUT") && !IsJsonContent(req)) {
    return ErrorReply(415, "UNSUPPORTED_MEDIA_TYPE",
                      "Der Inhalt muss als application/json gesendet werden.");
  }
  const RouteEntry* path_route = nullptr;
  const RouteEntry* route = nullptr;
  for (const RouteEntry& entry : kRoutes) {
    if (!PathMatches(entry.path, seg)) continue;
    path_route = &entry;
    // Path and method are noted apart, which lets a known path with a wrong method be told from an
    // unknown path.
    if (entry.method == req.method) route = &entry;
  }
  Call call{req, seg, *state_, *this, {}};
  const Access access = path_route ? path_route->access : Access::kSession;
  if (access == Access::kOpen || access == Access::kKey) {
    return route ? route->answer(call) : MethodNotAllowed(req);
  }

  // Everything else needs a live session, logged in with the path's module.
  const auto* session_header = req.Header("pxsessionid");
  const auto live =
      session_header ? state_->sessions.find(session_header->value) : state_->sessions.end();
  // An unknown, an ended and a missing session give the same 401, and that answer carries no
  // session header.
  if (live == state_->sessions.end() || !live->second.live) return Unauthorized();
  HttpReply reply;
  const auto& modules = live->second.modules;
  // Comes before the test for an unknown path, so a path in a module the session lacks gives 403
  // and not 404. Reading seg[0] is possible because Segments gives at least one part.
  if (access != Access::kAnySession &&
      std::none_of(modules.begin(), modules.end(), [&](const std::string& mod) {
        return text::EqualsIgnoringAsciiCase(mod, seg[0]);
      })) {
    reply = ErrorReply(403, "FORBIDDEN",
                       "Das Modul '" + seg[0] + "' ist in dieser Session nicht angemeldet.",
                       {{"MODULE_NOT_LOGGED_IN", "Module", "Angemeldet: " + JoinModules(modules)}});
  } else if (!path_route) {
    reply = NotFound("Der Endpunkt wurde nicht gefunden.");
  } else if (!route) {
    reply = MethodNotAllowed(req);
  } else {
    call.user = live->second.user;
    reply = route->answer(call);
  }
  // Added to every answer once the session was accepted, errors included; SessionOf also finds the
  // session of a 201 for a new article or document through it.
  reply.headers.push_back({"pxsessionid", session_header->value});
  return reply;
}

}  // namespace orvandel::sim
