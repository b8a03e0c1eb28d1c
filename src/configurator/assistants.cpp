// The start-up step, the first-run and gap assistants, and the settings actions that change
// the stored credentials. A prompt the user leaves never replaces a stored value by an empty
// one; where nothing was stored, the empty value is stored so that the next start asks again.
#include <fmt/format.h>

#include <filesystem>
#include <thread>

#include "base/console.h"
#include "base/text.h"
#include "configurator/assistants.h"
#include "configurator/checks.h"
#include "configurator/file.h"
#include "configurator/prompt_specs.h"
#include "configurator/record.h"
#include "configurator/store.h"
#include "files/secret.h"

namespace orvandel::configurator {

namespace {

SleepFunction& Sleep() {
  static SleepFunction sleep;
  return sleep;
}

void Pause(std::chrono::nanoseconds duration) {
  if (Sleep()) {
    Sleep()(duration);
  } else {
    std::this_thread::sleep_for(duration);
  }
}

std::ostream& Out() { return console::Current().Out(); }

void StoreAnswer(std::string_view key, const std::optional<std::string>& answer) {
  if (answer) {
    Set(key, *answer);
  } else if (GetString(key).empty()) {
    Set(key, std::string());
  }
}

void AskProffixBlock() {
  const auto url = prompts::AskPxUrl();
  const auto port = prompts::AskPxPort();
  const auto database = prompts::AskPxDatabase();
  const auto user = prompts::AskPxUser();
  const auto password = prompts::AskPxPassword();
  StoreAnswer("PROFFIX.URL", url);
  StoreAnswer("PROFFIX.Port", port);
  StoreAnswer("PROFFIX.Datenbank", database);
  StoreAnswer("PROFFIX.Benutzer", user);
  StoreAnswer("PROFFIX.Passwort", password);
  // The REST API password is asked where the databases are listed; an empty one that was
  // stored there fails the check as well, so it is asked here too.
  for (const auto& [name, value] : GetSection("PROFFIX")) {
    if (name == "restapipasswort" && value.empty()) {
      StoreAnswer("PROFFIX.RestApiPasswort", prompts::AskPxRestApiPassword());
    }
  }
}

void KeepUnreadableConfig() {
  const std::string path(kConfigFileName);
  const std::string backup(kConfigBackupName);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return;
  std::filesystem::rename(path, backup, ec);
  if (ec) {
    Out() << text::TagX()
          << fmt::format(
                 "Die Datei {} ist nicht lesbar und konnte nicht als {} aufbewahrt "
                 "werden: {}\n",
                 path, backup, ec.message());
  } else {
    Out() << text::TagWarning()
          << fmt::format("Die Datei {} ist nicht lesbar; sie wurde als {} aufbewahrt.\n", path,
                         backup);
  }
}

void AskAlltronPair() {
  const auto user = prompts::AskAlltronUser();
  const auto password = prompts::AskAlltronPassword();
  StoreAnswer("Alltron.Benutzer", user);
  StoreAnswer("Alltron.Passwort", password);
}

}  // namespace

void SetSleepForTesting(SleepFunction sleep) { Sleep() = std::move(sleep); }

void Configure() {
  // A missing file is the normal first run. A file that is there but cannot be read (not
  // JSON, one latin-1 umlaut is enough) would be replaced by the assistant's fresh one: it
  // is kept beside it first, with everything typed into it.
  if (setConfig()) KeepUnreadableConfig();
  // Passwords protected under a key that is gone cannot be opened: they count as missing
  // and are asked again, under a new key.
  if (store::HasProtectedSecret() && secret::KeyMissing()) {
    Out() << text::TagWarning()
          << "Der Schlüssel der gespeicherten Passwörter fehlt und wird neu angelegt: die "
             "Passwörter müssen neu eingegeben werden.\n";
  }
  const Error dokument = CheckDokumentConfig();
  if (!dokument) return;
  Out() << fmt::format("Es wurde keine oder eine unvollständige Konfiguration gefunden. \n {} \n",
                       dokument.Text());
  Out() << "Der Assistent für die Konfiguration wird gestartet: \n\n" << std::flush;
  ConfigAssistant();
  ConfigDefault();
}

void ConfigAssistant() {
  AskProffixBlock();
  AskAlltronPair();
  WriteConfig();
}

void ConfigurationAssistant() {
  const Error proffix = CheckProffixConfig();
  const Error alltron = CheckAlltronConfig();
  const Error dokument = CheckDokumentConfig();
  const Error artikel = CheckArtikelConfig();
  if (proffix) AskProffixBlock();
  if (alltron) AskAlltronPair();
  if (artikel) Out() << artikel.message();
  if (dokument || artikel) {
    Out() << text::TagInfo()
          << "Wir setzten nun noch einige Standardeinträge im config-alltron.json File... \n"
          << std::flush;
    Pause(std::chrono::seconds(5));
    ConfigDefault();
  }
  WriteConfig();
}

void ChangeUser() {
  if (const auto user = prompts::AskPxUser()) SetUser(*user);
  if (const auto password = prompts::AskPxPassword()) SetPassword(*password);
}

void ChangeAlltron() {
  if (const auto user = prompts::AskAlltronUser()) SetAlltronUser(*user);
  if (const auto password = prompts::AskAlltronPassword()) SetAlltronPassword(*password);
}

bool AlsoChangeUserPw() {
  const auto [answer, err] =
      prompt::Confirm("Möchten Sie den Benutzer / Passwort für die REST-API anpassen?");
  return !err && (answer == "y" || answer == "Y");
}

}  // namespace orvandel::configurator
