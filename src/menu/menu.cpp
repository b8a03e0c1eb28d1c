/*
 * Runs the main menu and the settings menu as tables that pair each entry's text with the function
 * it runs. Mainmenu binds the program's settings to actions, and RunTable shows the table, calls
 * the chosen row's function and goes on until one answers kLeave or the choice fails. The settings
 * entry runs the same loop one level down, so leaving it brings the main menu back. The actions
 * own copies of the settings they need, because they outlive the call that made them.
 */
#include "menu/menu.h"

#include <optional>

#include "base/console.h"
#include "configurator/assistants.h"
#include "configurator/record.h"
#include "menu/settings_actions.h"
#include "update/update.h"
#include "workflows/article_import.h"
#include "workflows/article_search.h"
#include "workflows/console_helpers.h"
#include "workflows/csv_export.h"
#include "workflows/document_creation.h"

namespace orvandel::menu {

namespace {

// An entry that runs its action and shows the menu again.
std::function<Next()> Stay(std::function<void()> action) {
  // Building the row only stores the action; an empty one throws std::bad_function_call once the
  // row is run.
  return [action = std::move(action)] {
    action();
    return Next::kStay;
  };
}

std::function<Next()> Leave() {
  return [] { return Next::kLeave; };
}

// Shows the table until an action leaves it or the list fails; before_each runs before every
// showing.
void RunTable(const ActionTable& table, const workflows::MenuLook& look,
              const std::function<void()>& before_each) {
  for (;;) {
    if (before_each) before_each();
    const std::optional<std::function<Next()>> action = workflows::Choose(table, look);
    // An empty choice has to be tested first, since dereferencing it is undefined; it ends the
    // menu just as kLeave does.
    if (!action || (*action)() == Next::kLeave) return;
  }
}

// Clears the screen, runs the action, waits for Enter.
std::function<void()> OnCleanScreen(std::function<void()> action) {
  // The wait comes last because the main menu clears the screen before it is shown again, which
  // would wipe the action's output unread.
  return [action = std::move(action)] {
    workflows::CleanConsole(0);
    action();
    workflows::Backblock();
  };
}

}  // namespace

ActionTable MainMenuTable(std::string_view shop_domain, const MainMenuActions& actions) {
  return {
      {{"Neuen Artikel hinzufügen", "add-new-article",
        "Durchsucht den kompletten Artikelstamm von " + std::string(shop_domain) +
            " und kopiert die Produkte in den Zwischenspeicher."},
       Stay(actions.add_new_article)},
      {{"Gewählte Artikel zeigen", "show-chosen-article",
        "Zeigt hinzugefügte Produkte im Zwischenspeicher an."},
       Stay(actions.show_chosen_articles)},
      {{"PROFFIX Dokument erstellen", "create-proffix-document",
        "Erstellt ein beliebiges PROFFIX Dokument mit Produkten aus Alltron."},
       Stay(actions.create_document)},
      {{"PROFFIX Artikel erstellen", "create-proffix-article",
        "Importiert nur Artikel aus Alltron in PROFFIX."},
       Stay(actions.create_articles)},
      {{"CSV schreiben (old-fashioned...)", "create-csv",
        "Schreibt ein CSV mit den ausgewählten Produkten aus dem Zwischenspeicher."},
       Stay(actions.write_csv)},
      {{"Einstellungen", "settings", "Diverse Einstellungen."}, Stay(actions.settings)},
      {{"Beenden", "exit",
        "Beendet das Tool. Artikel im Zwischenspeicher werden dabei nicht gespeichert."},
       Leave()},
  };
}

ActionTable SettingsTable(const SettingsActions& actions) {
  return {
      {{"PROFFIX Datenbank ändern", "change-proffix-database",
        "Ermöglicht die Auswahl einer anderen PROFFIX Datenbank."},
       Stay(actions.change_database)},
      {{"PROFFIX Benutzer / Passwort ändern", "change-proffix-user-pass",
        "Hier können die Zugangsdaten der PROFFIX REST-API angepasst werden."},
       Stay(actions.change_erp_user)},
      {{"Alltron Benutzer / Passwort ändern", "change-alltron-user-pass",
        "Hier können die Zugangsdaten von Alltron angepasst werden."},
       Stay(actions.change_shop_user)},
      {{"Einstellungen prüfen", "check", "Prüft sämtliche Einstellungen."}, Stay(actions.check)},
      {{"Tool aktualisieren", "update", "Prüft ob eine neuere Version verfügbar ist."},
       Stay(actions.update)},
      {{"Zurück", "mainmenu", "Zurück zum Hauptmenü."}, Leave()},
  };
}

std::vector<workflows::Menu> MainMenuEntries(std::string_view shop_domain) {
  // The actions are empty functions here, which is enough to build the rows, as Stay stores them
  // without calling them.
  return workflows::Shown(MainMenuTable(shop_domain, {}));
}

std::vector<workflows::Menu> SettingsEntries() { return workflows::Shown(SettingsTable({})); }

std::string DomainOf(std::string_view url) {
  if (const auto scheme = url.find("://"); scheme != std::string_view::npos) {
    url.remove_prefix(scheme + 3);
  }
  url = url.substr(0, url.find_first_of("/?#"));
  if (const auto at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
  if (const auto colon = url.rfind(':'); colon != std::string_view::npos)
    url = url.substr(0, colon);
  return std::string(url);
}

void RunMainMenu(std::string_view shop_domain, const MainMenuActions& actions) {
  RunTable(MainMenuTable(shop_domain, actions), {"Menu", "", 7, true, true},
           [] { workflows::CleanConsole(1); });
}

void RunSettings(const SettingsActions& actions) {
  // With an empty before_each the loop itself clears nothing between showings, so that is left to
  // the actions.
  RunTable(SettingsTable(actions), {"Einstellungen", "", 11, true, true}, {});
}

SettingsActions ProgramSettingsActions(const update::UpdateSettings& update_settings) {
  return {
      .change_database =
          [] {
            // Leaving the database list keeps the stored database.
            if (const std::string database = ChangeDatabase(); !database.empty()) {
              configurator::SetNewDatabase(database);
            }
            // Asked whether or not a database was picked, and only after a new one has been
            // stored.
            if (configurator::AlsoChangeUserPw()) configurator::ChangeUser();
          },
      .change_erp_user = [] { configurator::ChangeUser(); },
      .change_shop_user = [] { configurator::ChangeAlltron(); },
      .check =
          [] {
            CheckAll();
            workflows::Backblock();
          },
      .update =
          [update_settings] {
            // The text is flushed because the next step waits for Enter; only then is the screen
            // cleared.
            if (const Error err = update::DoUpdate(update_settings))
              console::Current().Out() << err.Text() << std::flush;
            workflows::Backblock();
            workflows::CleanConsole(0);
          },
  };
}

MainMenuActions ProgramMainMenuActions(const ProgramSettings& settings) {
  // Capturing this reference by copy gives each lambda its own string, so the actions stay usable
  // after settings is gone. The list of chosen articles is not captured but looked up when an
  // action runs.
  const std::string& shop = settings.shop_base_url;
  return {
      .add_new_article = OnCleanScreen([shop] { workflows::MenuAddNewArticle(shop); }),
      .show_chosen_articles =
          OnCleanScreen([] { workflows::ListArticles(workflows::chosenArticles); }),
      .create_document =
          [shop] { workflows::CreateDokumentWithArticles(shop); },  // waits for Enter itself
      .create_articles = OnCleanScreen([shop] { workflows::CreateJustArticles(shop); }),
      .write_csv = OnCleanScreen([shop] { csvexport::WriteCsv(workflows::chosenArticles, shop); }),
      .settings = [update_settings =
                       settings.update] { RunSettings(ProgramSettingsActions(update_settings)); },
  };
}

void Mainmenu(const ProgramSettings& settings) {
  // The bare host is used for the help text only; the actions get the full base address.
  RunMainMenu(DomainOf(settings.shop_base_url), ProgramMainMenuActions(settings));
}

}  // namespace orvandel::menu
