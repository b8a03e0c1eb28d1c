// The record, the getters and setters, and the defaults.
#include "configurator/record.h"
#include "configurator/file.h"
#include "configurator/store.h"

namespace orvandel::configurator {

namespace {

// Passes the full dotted key to TextOf, such as "proffix.passwort", because TextOf recognises a
// protected secret only by that key and then opens it. A missing section, a section that is no
// object and a missing member all give an empty text.
std::string TextField(const nlohmann::json& merged, std::string_view section,
                      std::string_view name) {
  auto it = merged.find(section);
  if (it == merged.end() || !it->is_object()) return std::string();
  auto member = it->find(name);
  if (member == it->end()) return std::string();
  return store::TextOf(std::string(section) + "." + std::string(name), *member);
}

// The pointer leads into merged, so the caller keeps that object alive and unchanged while using
// it. Null stands for a missing level or one that is no object; TextIn and IntegerIn accept it.
const nlohmann::json* Section(const nlohmann::json& merged, std::string_view outer,
                              std::string_view inner) {
  auto it = merged.find(outer);
  if (it == merged.end() || !it->is_object()) return nullptr;
  auto sub = it->find(inner);
  if (sub == it->end() || !sub->is_object()) return nullptr;
  return &*sub;
}

// The empty key matches no secret entry, so a text comes back exactly as held. Use TextField for
// sections with passwords, otherwise a protected one would be returned still sealed.
std::string TextIn(const nlohmann::json* section, std::string_view name) {
  if (section == nullptr) return std::string();
  auto it = section->find(name);
  return it == section->end() ? std::string() : store::TextOf("", *it);
}

// A missing entry and one that is no usable number both give 0, which ConfigDefault takes as "not
// set".
std::int64_t IntegerIn(const nlohmann::json* section, std::string_view name) {
  if (section == nullptr) return 0;
  auto it = section->find(name);
  return it == section->end() ? 0 : store::IntegerOf(*it);
}

}  // namespace

Config GetConfig() {
  // One merged copy serves the whole record, and the section pointers below point into it, so it
  // has to live until the return.
  const nlohmann::json merged = store::Merged();
  Config config;
  config.PROFFIX.URL = TextField(merged, "proffix", "url");
  config.PROFFIX.Port = TextField(merged, "proffix", "port");
  config.PROFFIX.Passwort = TextField(merged, "proffix", "passwort");
  config.PROFFIX.Benutzer = TextField(merged, "proffix", "benutzer");
  config.PROFFIX.Datenbank = TextField(merged, "proffix", "datenbank");
  config.PROFFIX.RestApiPasswort = TextField(merged, "proffix", "restapipasswort");
  config.Alltron.Benutzername = TextField(merged, "alltron", "benutzer");
  config.Alltron.Passwort = TextField(merged, "alltron", "passwort");
  const nlohmann::json* dokument = Section(merged, "standard", "dokument");
  config.Standard.Dokument.Adresse = IntegerIn(dokument, "adresse");
  config.Standard.Dokument.Dokumenttyp = TextIn(dokument, "dokumenttyp");
  // The entry is named "kondition" while the field is spelled Konditition; ConfigDefault sets the
  // entry under the first spelling.
  config.Standard.Dokument.Konditition = IntegerIn(dokument, "kondition");
  config.Standard.Dokument.Lieferart = TextIn(dokument, "lieferart");
  const nlohmann::json* artikel = Section(merged, "standard", "artikel");
  config.Standard.Artikel.Steuercode = IntegerIn(artikel, "steuercode");
  config.Standard.Artikel.Ertragskonto = IntegerIn(artikel, "ertragskonto");
  return config;
}

// Fills each default whose decoded value is 0 or empty, so a stored 0 or an unreadable number is
// replaced as well. Adresse is set as the text "1", which IntegerOf reads back as 1, so the next
// run leaves it alone. The file is written even when nothing was filled in.
void ConfigDefault() {
  const Config config = GetConfig();
  const DokumentStandard& dokument = config.Standard.Dokument;
  const ArtikelStandard& artikel = config.Standard.Artikel;
  // The four document defaults are texts, the two article defaults numbers.
  if (dokument.Adresse == 0) Set("Standard.Dokument.Adresse", std::string("1"));
  if (dokument.Dokumenttyp.empty()) Set("Standard.Dokument.Dokumenttyp", std::string("OF"));
  if (dokument.Konditition == 0) Set("Standard.Dokument.Kondition", std::string("1"));
  if (dokument.Lieferart.empty()) Set("Standard.Dokument.Lieferart", std::string("POST"));
  if (artikel.Steuercode == 0) Set("Standard.Artikel.Steuercode", std::int64_t{101});
  if (artikel.Ertragskonto == 0) Set("Standard.Artikel.Ertragskonto", std::int64_t{7000});
  WriteConfig();
}

std::string GetRestApiPassword() { return GetString("PROFFIX.RestApiPasswort"); }
std::string GetAlltronUser() { return GetString("Alltron.Benutzer"); }
std::string GetAlltronPassword() { return GetString("Alltron.Passwort"); }

namespace {
// The entry has to be in the store before WriteConfig runs.
void SetAndWrite(std::string_view key, const std::string& value) {
  Set(key, value);
  WriteConfig();
}
}  // namespace

void SetUser(const std::string& value) { SetAndWrite("PROFFIX.Benutzer", value); }
void SetPassword(const std::string& value) { SetAndWrite("PROFFIX.Passwort", value); }
void SetNewDatabase(const std::string& value) { SetAndWrite("PROFFIX.Datenbank", value); }
void SetRestApiPassword(const std::string& value) { SetAndWrite("PROFFIX.RestApiPasswort", value); }
void SetAlltronUser(const std::string& value) { SetAndWrite("Alltron.Benutzer", value); }
void SetAlltronPassword(const std::string& value) { SetAndWrite("Alltron.Passwort", value); }

}  // namespace orvandel::configurator
