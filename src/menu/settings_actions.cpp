/*
 * Carries out the settings actions that log in to the ERP. GetAvailableDatabases and CheckAll both
 * connect through ConnectAndReport and log out again, while ChangeDatabase lets the user pick from
 * the list the former returns and leaves storing the name to its caller. A failed login does not
 * end an action: the empty client is still passed on, and the results of the later calls decide
 * what is printed.
 */
#include "menu/settings_actions.h"

#include <fmt/format.h>

#include "base/console.h"
#include "base/text.h"
#include "configurator/prompts.h"
#include "configurator/record.h"
#include "erprest/client.h"
#include "proffix/lookups.h"
#include "term/prompt.h"

namespace orvandel::menu {

namespace {

std::ostream& Out() { return console::Current().Out(); }

// Connects with the module "ADR" and prints the login line; the client is empty on failure.
erprest::Client ConnectAndReport() {
  auto [client, err] = proffix::Connect({"ADR"});
  if (err) {
    Out() << text::TagX() << "Fehler beim Login der REST-API: " << err.Text() << " \n";
  } else {
    Out() << text::TagLogin() << "Angemeldet an PROFFIX REST-API \n";
  }
  return client;
}

// Only the word is coloured; the tab after it is not.
void Report(bool ok, const std::string& text) {
  // The text has to bring its own line end.
  Out() << (ok ? text::Colorize(text::kGreen, "OK") : text::Colorize(text::kRed, "X")) << "\t"
        << text;
}

}  // namespace

std::vector<proffix::Datenbank> GetAvailableDatabases() {
  std::string password = configurator::GetRestApiPassword();
  if (password.empty()) {
    // A prompt the user left gives no password: nothing is stored then.
    password = configurator::CreatePxRestApiPassword();
    // Stored before the login is tried, so it is kept even if the login fails.
    if (!password.empty()) configurator::SetRestApiPassword(password);
  }
  const erprest::Client client = ConnectAndReport();
  auto [databases, err] = proffix::GetDatenbanken(client, password);
  (void)client.Logout();
  // The error is looked at only after the logout, so that a failed query does not skip the logout.
  if (err) {
    Out() << "Es ist ein Fehler aufgetreten: " << err.Text();
    return {};
  }
  return databases;
}

std::string ChangeDatabase() {
  const std::vector<proffix::Datenbank> databases = GetAvailableDatabases();
  prompt::SelectList list;
  list.label = "Bitte wählen Sie die PROFFIX Datenbank aus";
  for (const auto& db : databases) {
    // The keys are the names the templates below refer to. The items keep the order of databases,
    // so the index from the prompt fits both.
    list.items.push_back({{"Name", db.Name}, {"Bezeichnung", db.Bezeichnung}});
  }
  list.size = 5;
  list.templates.active = "-> {{ .Name | green | bold }} {{ .Bezeichnung | green }}";
  list.templates.inactive = " {{ .Name | yellow }} {{ .Bezeichnung | yellow  }}";
  list.templates.selected =
      R"({{ "OK" | green | bold }} {{ "Datenbank" | bold }}: {{ .Name | blue }})";
  list.templates.help = "Mit j k l h navigieren oder mit / suchen";
  auto [index, err] = prompt::Run(list);
  if (err) {
    Out() << "Prompt failed " << err.Text() << "\n";
    return "";
  }
  const std::string& name = databases.at(index).Name;
  Out() << "Die Datenbank " << text::Quote(name) << " wurde ausgewählt.\n";
  // Returned as a copy, since name refers into the local vector.
  return name;
}

void CheckAll() {
  Out() << configurator::PlainHttpWarning(configurator::GetString("PROFFIX.URL"));
  const erprest::Client client = ConnectAndReport();
  const Error password_err = proffix::CheckPassword(client);
  (void)client.Logout();
  if (password_err) {
    Report(false,
           "Benutzername / Passwort scheinen nicht korrekt zu sein: " + password_err.Text() + "\n");
  } else {
    Report(true, "Benutzername / Passwort sind in Ordnung.\n");
  }
  // Runs even when the first check failed, so that one pass reports on both credentials.
  const Error key_err = proffix::CheckRestApiPassword(client);
  if (key_err) {
    Report(false, "Das REST API Passwort scheint nicht korrekt zu sein: " + key_err.Text() + "\n");
  } else {
    Report(true, "Das REST API Passwort ist in Ordnung.\n");
  }
  if (password_err || key_err) {
    Report(false, "Es sind Fehler aufgetreten.\n");
  } else {
    Report(true, "Es wurden keine Fehler gefunden. Alles in Ordnung.\n");
  }
  // Brings the lines out before the menu action waits for Enter.
  Out() << std::flush;
}

}  // namespace orvandel::menu
