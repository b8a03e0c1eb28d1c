#include "menu/menu.h"

#include <algorithm>
#include <functional>

#include "app/build_settings.h"
#include "base/console.h"
#include "base/text.h"
#include "configurator/configurator.h"
#include "menu/settings_actions.h"
#include "term/prompt.h"
#include "update/update.h"
#include "workflows/console_helpers.h"
#include "workflows/workflow_entries.h"

namespace orvandel::menu {

std::vector<Menu> MainMenuEntries(std::string_view shop_domain) {
  return {
      {"Neuen Artikel hinzufügen", "add-new-article",
       "Durchsucht den kompletten Artikelstamm von " + std::string(shop_domain) +
           " und kopiert die Produkte in den Zwischenspeicher."},
      {"Gewählte Artikel zeigen", "show-chosen-article",
       "Zeigt hinzugefügte Produkte im Zwischenspeicher an."},
      {"PROFFIX Dokument erstellen", "create-proffix-document",
       "Erstellt ein beliebiges PROFFIX Dokument mit Produkten aus Alltron."},
      {"PROFFIX Artikel erstellen", "create-proffix-article",
       "Importiert nur Artikel aus Alltron in PROFFIX."},
      {"CSV schreiben (old-fashioned...)", "create-csv",
       "Schreibt ein CSV mit den ausgewählten Produkten aus dem Zwischenspeicher."},
      {"Einstellungen", "settings", "Diverse Einstellungen."},
      {"Beenden", "exit",
       "Beendet das Tool. Artikel im Zwischenspeicher werden dabei nicht gespeichert."},
  };
}

std::vector<Menu> SettingsEntries() {
  return {
      {"PROFFIX Datenbank ändern", "change-proffix-database",
       "Ermöglicht die Auswahl einer anderen PROFFIX Datenbank."},
      {"PROFFIX Benutzer / Passwort ändern", "change-proffix-user-pass",
       "Hier können die Zugangsdaten der PROFFIX REST-API angepasst werden."},
      {"Alltron Benutzer / Passwort ändern", "change-alltron-user-pass",
       "Hier können die Zugangsdaten von Alltron angepasst werden."},
      {"Einstellungen prüfen", "check", "Prüft sämtliche Einstellungen."},
      {"Tool aktualisieren", "update", "Prüft ob eine neuere Version verfügbar ist."},
      {"Zurück", "mainmenu", "Zurück zum Hauptmenü."},
  };
}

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

std::string MenuSelect() {
  return ShowMenu(MainMenuEntries(DomainOf(app::Build().shop_base_url)),
                  {"Menu", "", 7, true, true});
}

std::string Settings() {
  return ShowMenu(SettingsEntries(), {"Einstellungen", "", 11, true, true});
}

void DoSettings(const std::string& id) {
  if (id == "change-proffix-database") {
    // Leaving the database list keeps the stored database.
    if (const std::string database = ChangeDatabase(); !database.empty()) {
      configurator::SetNewDatabase(database);
    }
    if (configurator::AlsoChangeUserPw()) configurator::ChangeUser();
  } else if (id == "change-proffix-user-pass") {
    configurator::ChangeUser();
  } else if (id == "change-alltron-user-pass") {
    configurator::ChangeAlltron();
  } else if (id == "check") {
    CheckAll();
    Backblock();
  } else if (id == "update") {
    if (const Error err = DoUpdate()) console::Current().Out() << err.Text() << std::flush;
    Backblock();
    CleanConsole(0);
  }
}

void Mainmenu() {
  for (;;) {
    CleanConsole(1);
    const std::string id = MenuSelect();
    if (id == "add-new-article") {
      CleanConsole(0);
      MenuAddNewArticle();
      Backblock();
    } else if (id == "show-chosen-article") {
      CleanConsole(0);
      ListArticles(chosenArticles);
      Backblock();
    } else if (id == "create-proffix-document") {
      CreateDokumentWithArticles();  // waits for Enter itself
    } else if (id == "create-proffix-article") {
      CleanConsole(0);
      CreateJustArticles();
      Backblock();
    } else if (id == "create-csv") {
      CleanConsole(0);
      WriteCsv(chosenArticles);
      Backblock();
    } else if (id == "settings") {
      for (;;) {
        const std::string choice = Settings();
        if (choice == "mainmenu" || choice.empty()) break;
        DoSettings(choice);
      }
    } else {
      return;  // "exit", a failed list, or anything unknown ends the program
    }
  }
}

}  // namespace orvandel::menu
