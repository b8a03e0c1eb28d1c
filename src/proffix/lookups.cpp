/*
 * Runs the small ERP reads and checks on a client the caller has already built. A list read takes
 * the body of the answer, hands it to DecodeList and prints a line to the console when decoding
 * fails. CheckRestApiPasswordWith is built on GetDatenbanken and keeps just its error. GetAdresse
 * logs the client out itself; the other functions here contain no logout call.
 */
#include <fmt/format.h>

#include "base/console.h"
#include "proffix/article_mapping.h"
#include "proffix/lookups.h"

namespace orvandel::proffix {

namespace {

// The body as the caller can still read it: an answer that went through the error report
// has been read there already, and no answer has no body.
std::string ReadableBody(const erprest::Answer& answer, const Error& err) {
  return err ? std::string() : answer.body;
}

}  // namespace

std::string AddressFilter(std::string_view term) {
  std::string quoted;
  quoted.reserve(term.size());
  for (const char c : term) {
    quoted += c;
    // Adds the second quote right after the first, so O'Neil becomes O''Neil.
    if (c == '\'') quoted += '\'';
  }
  return fmt::format("Name@='{0}'|Strasse@='{0}'|Vorname@='{0}'|EMail@='{0}'", quoted);
}

std::vector<Adresse> GetAdresse(const erprest::Client& client, const std::string& term) {
  const erprest::Values query = {{"Limit", {"20"}},
                                 {"Fields", {"AdressNr,Name,Vorname,Strasse,Plz,Ort"}},
                                 {"Filter", {AddressFilter(term)}}};
  auto [answer, err] = client.Get("ADR/Adresse", query);
  (void)client.Logout();
  const std::string body = ReadableBody(answer, err);
  // After a failed request the body is empty, so a decoding error then prints the bare prefix.
  auto [list, derr] = DecodeList<Adresse>(body, "Adresse");
  if (derr) console::Current().Out() << "Fehler: " << body << "\n";
  return list;
}

Error CheckPassword(const erprest::Client& client) {
  const erprest::Values query = {{"Limit", {"1"}},
                                 {"Fields", {"Adressnr,Name,Vorname,Strasse,Plz,Ort"}}};
  auto [answer, err] = client.Get("ADR/Adresse", query);
  // Getting an answer is not enough: a status other than 200 counts as a failed check and gets its
  // own message below.
  if (!err && answer.status == 200) return {};
  if (err) return err;
  return Errorf("die PROFFIX REST-API antwortet mit Status {}", answer.status);
}

Error CheckRestApiPasswordWith(const erprest::Client& client, const std::string& password_digest) {
  if (password_digest.empty()) return Error("Es wurde kein REST-API Passwort festgelegt.");
  // The list itself is dropped, but it must decode: an unreadable answer fails the check just as a
  // refused key does.
  return GetDatenbanken(client, password_digest).error;
}

Result<std::vector<Datenbank>> GetDatenbanken(const erprest::Client& client,
                                              const std::string& key) {
  auto [body, err] = client.Database(key);
  if (err) return {{}, err};
  auto [list, derr] = DecodeList<Datenbank>(body, "Datenbank");
  if (derr) {
    console::Current().Out() << "There was an error: " << derr.message() << "\n";
    return {std::move(list), derr};
  }
  return {std::move(list), Error()};
}

Result<std::vector<Dokumenttyp>> GetDokumenttyp(const erprest::Client& client) {
  auto [answer, err] = client.Get("AUF/Dokumenttyp", {{"Fields", {"DokumenttypNr,Bezeichnung"}}});
  // The request's own error is returned only when the answer carries no status; an error with a
  // status goes on to the decoder with an empty body.
  if (err && answer.status == 0) return {{}, err};
  const std::string body = ReadableBody(answer, err);
  auto [list, derr] = DecodeList<Dokumenttyp>(body, "Dokumenttyp");
  if (derr) {
    console::Current().Out() << "Fehler: " << body << "\n";
    return {std::move(list), derr};
  }
  return {std::move(list), Error()};
}

Result<bool> GetArtikelQuick(const erprest::Client& client, const std::string& artikel_nr) {
  // The result depends on the status alone; the error ReadArtikel reports is passed on beside it.
  StoredArtikel stored = ReadArtikel(client, artikel_nr, kExistenceMembers);
  return {stored.status == 200, std::move(stored.error)};
}

}  // namespace orvandel::proffix
