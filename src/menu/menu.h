// The menus as tables: each entry (text, key, help) with the action it runs. The loops show a
// table and run the chosen row's action; nothing dispatches on the key. The selection list and
// the two small menus the workflows ask live in workflows/pickers.h.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "update/update.h"
#include "workflows/pickers.h"

namespace orvandel::menu {

/// What a menu action tells its loop: show the menu again, or leave it.
enum class Next { kStay, kLeave };
/// A menu table whose rows run actions.
using ActionTable = std::vector<workflows::MenuEntry<std::function<Next()>>>;

/// What the main menu's entries run ("Beenden" leaves the menu and needs no action).
struct MainMenuActions {
  std::function<void()> add_new_article;
  std::function<void()> show_chosen_articles;
  std::function<void()> create_document;
  std::function<void()> create_articles;
  std::function<void()> write_csv;
  std::function<void()> settings;
};

/// What the settings menu's entries run ("Zurück" leaves the menu and needs no action).
struct SettingsActions {
  std::function<void()> change_database;
  std::function<void()> change_erp_user;
  std::function<void()> change_shop_user;
  std::function<void()> check;
  std::function<void()> update;
};

/// The main menu's table; the first entry's help names the given shop domain.
ActionTable MainMenuTable(std::string_view shop_domain, const MainMenuActions& actions);
/// The settings menu's table.
ActionTable SettingsTable(const SettingsActions& actions);

/// The main menu's entries as shown.
std::vector<workflows::Menu> MainMenuEntries(std::string_view shop_domain);
/// The settings menu's entries as shown.
std::vector<workflows::Menu> SettingsEntries();

/// Host part of a base address ("https://www.alltron.ch:443" gives "www.alltron.ch").
std::string DomainOf(std::string_view base_url);

/// The main menu loop with the given actions; returns on "Beenden" or when the list failed.
void RunMainMenu(std::string_view shop_domain, const MainMenuActions& actions);
/// The settings menu loop with the given actions; returns on "Zurück" or when the list failed.
void RunSettings(const SettingsActions& actions);

/// What the program's menus take from the build settings of the executable: the web shop's
/// address and the self-update's settings.
struct ProgramSettings {
  std::string shop_base_url;  ///< scheme and host of the web shop, no trailing slash
  update::UpdateSettings update;
};

/// The program's actions of the main menu and of the settings menu.
MainMenuActions ProgramMainMenuActions(const ProgramSettings& settings);
SettingsActions ProgramSettingsActions(const update::UpdateSettings& update_settings);

/// The program's main menu loop; returns when the program is to end.
void Mainmenu(const ProgramSettings& settings);

}  // namespace orvandel::menu
