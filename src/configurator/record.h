// The configuration as a record, and the process-wide store of dotted, case-insensitive keys
// it is read from: the entries, the accessors of single entries, and the setters that write
// the whole file at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvandel::configurator {

/// Section "PROFFIX": the ERP REST API connection.
struct ProffixRestAPI {
  std::string URL;
  std::string Port;
  std::string Passwort;  ///< SHA-256 hex digest of the ERP password
  std::string Benutzer;
  std::string Datenbank;
  std::string RestApiPasswort;  ///< SHA-256 hex digest of the REST API password
};

/// Section "Alltron": the web shop account.
struct AlltronSettings {
  std::string Benutzername;
  std::string Passwort;  ///< the password as typed
};

/// Section "Standard.Dokument": defaults of new documents.
struct DokumentStandard {
  std::int64_t Adresse = 0;
  std::string Dokumenttyp;
  std::int64_t Konditition = 0;
  std::string Lieferart;
};

/// Section "Standard.Artikel": defaults of new articles.
struct ArtikelStandard {
  std::int64_t Steuercode = 0;
  std::int64_t Ertragskonto = 0;
};

struct Standard {
  DokumentStandard Dokument;
  ArtikelStandard Artikel;
};

/// The whole configuration as a plain value; changes to a copy do not reach the store.
struct Config {
  ProffixRestAPI PROFFIX;
  AlltronSettings Alltron;
  configurator::Standard Standard;
};

/// Sets an entry in the store (not written to the file until a write).
void Set(std::string_view key, std::string value);
void Set(std::string_view key, std::int64_t value);
/// The entry's text form (numbers shortest decimal, booleans "true"/"false"); empty when missing.
std::string GetString(std::string_view key);
/// The entries directly inside a section as (lower-case name, text form); none when missing.
std::vector<std::pair<std::string, std::string>> GetSection(std::string_view key);
/// Empties the store (start of the process; tests).
void ResetStore();
/// Why a stored password could not be opened or protected, as the store told it (once) on
/// the console: an error (the key is not safe to use) or a warning (the password is asked
/// again), and the text without its status tag.
struct SecretProblem {
  bool error = false;
  std::string text;
};
/// The problems told since the store was last emptied, in order.
std::vector<SecretProblem> SecretProblems();
/// The shop's address, to which the shop password is bound when sealed (the ERP passwords
/// are bound to the ERP address from the store).
void SetShopAddress(std::string_view address);

/// Decodes the merged store into a fresh record (secrets in their plain form).
Config GetConfig();

std::string GetRestApiPassword();
std::string GetAlltronUser();
std::string GetAlltronPassword();

/// Each setter sets its entry and writes the whole file.
void SetUser(const std::string& value);
void SetPassword(const std::string& value);
void SetNewDatabase(const std::string& value);
void SetRestApiPassword(const std::string& value);
void SetAlltronUser(const std::string& value);
void SetAlltronPassword(const std::string& value);

}  // namespace orvandel::configurator
