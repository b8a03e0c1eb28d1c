// The configuration: one JSON file "config-alltron.json" in the working directory, read
// into a process-wide store of dotted, case-insensitive keys at start-up; every setter
// writes the whole file at once (atomically: temporary file, then rename).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace orvandel::configurator {

/// Name of the configuration file in the working directory.
inline constexpr std::string_view kConfigFileName = "config-alltron.json";
/// Where a configuration file that could not be read is kept (the newest one).
inline constexpr std::string_view kConfigBackupName = "config-alltron.json.bak";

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

// --- store operations -------------------------------------------------------------------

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

// --- operations of the configuration ---------------------------------------------------

/// Reads the file into the store; the error when it is missing, unreadable or not JSON.
Error setConfig();
/// setConfig with the file at path; reads only, never creates or writes the file.
Error ReadConfigFile(const std::string& path);
/// Decodes the merged store into a fresh record (secrets in their plain form).
Config GetConfig();
/// Writes the whole store to the file; a failure is not reported.
void WriteConfig();
/// Fills missing document and article defaults, then writes the file.
void ConfigDefault();
/// Start-up step: read the file; when the document defaults are missing, run the
/// first-run assistant and write the defaults.
void Configure();

std::string GetRestApiPassword();
std::string GetAlltronUser();
std::string GetAlltronPassword();

void SetUser(const std::string& value);
void SetPassword(const std::string& value);
void SetNewDatabase(const std::string& value);
void SetRestApiPassword(const std::string& value);
void SetAlltronUser(const std::string& value);
void SetAlltronPassword(const std::string& value);

Error CheckProffixConfig();
Error CheckAlltronConfig();
Error CheckDokumentConfig();
Error CheckArtikelConfig();

// --- prompts and assistants --------------------------------------------------------------

/// SHA-256 of the UTF-8 bytes as 64 lower-case hexadecimal digits.
std::string CreateSHA256Hash(std::string_view text);

std::string CreatePxUrl();
std::string CreatePxPort();
std::string CreatePxDatabase();
std::string CreatePxUser();
std::string CreatePxPassword();
std::string CreatePxRestApiPassword();
std::string CreateAlltronUser();
std::string CreateAlltronPassword();

/// The yellow line that an ERP address with http:// sends the password unencrypted; empty
/// for any other address.
std::string PlainHttpWarning(std::string_view url);

/// First-run assistant: asks all seven connection entries, sets them, writes the file.
void ConfigAssistant();
/// Gap assistant: asks what the section checks find missing, sets defaults, writes.
void ConfigurationAssistant();
/// Settings action: asks ERP user and password and stores each (an aborted prompt keeps
/// the stored value).
void ChangeUser();
/// Settings action: asks web-shop user and password and stores each.
void ChangeAlltron();
/// Yes/no: also change the REST API user and password? True only for "y" or "Y".
bool AlsoChangeUserPw();

/// The gap assistant's pause before it sets the defaults; tests pass their own (an empty
/// function restores the real pause).
using SleepFunction = std::function<void(std::chrono::nanoseconds)>;
void SetSleepForTesting(SleepFunction sleep);

}  // namespace orvandel::configurator
