// Library menu (src/menu): the top of the program; in src/ only main.cpp includes it.
//
// The menus: the main menu loop and its dispatch, and the settings loop. The menu list
// itself and the two small menus the workflows ask live in workflows/pickers.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "workflows/pickers.h"

namespace orvandel::menu {

/// The main menu's entries; the first entry's help names the given shop domain.
std::vector<Menu> MainMenuEntries(std::string_view shop_domain);
/// The settings menu's entries.
std::vector<Menu> SettingsEntries();

/// Host part of a base address ("https://www.alltron.ch:443" gives "www.alltron.ch").
std::string DomainOf(std::string_view base_url);

/// Shows the main menu; the chosen Id, or "" when the list failed.
std::string MenuSelect();
/// The main menu loop; returns when the program is to end.
void Mainmenu();
/// Shows the settings menu; the chosen Id, or "" when the list failed.
std::string Settings();
/// Carries out one settings entry.
void DoSettings(const std::string& id);

}  // namespace orvandel::menu
