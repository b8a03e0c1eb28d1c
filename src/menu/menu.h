// The menus: the main menu loop and its dispatch, the settings loop, and the two small
// menus (article source, kind of document position) that the workflows ask.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvandel::menu {

/// One menu entry: the text shown, the key the caller dispatches on, the help text.
struct Menu {
  std::string Name;
  std::string Id;
  std::string Hilfe;
};

/// The main menu's entries; the first entry's help names the given shop domain.
std::vector<Menu> MainMenuEntries(std::string_view shop_domain);
/// The settings menu's entries.
std::vector<Menu> SettingsEntries();

/// The menu search rule: the entry's Name contains the typed text, case and blanks ignored.
bool MenuMatches(std::string_view name, std::string_view typed);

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
/// Asks for the article source: "manual-add-article", "alltron-shopping-cart" or "".
std::string MenuSource();
/// Asks for the kind of position: true for "Als Freie Position".
bool MenuFreePosition();

}  // namespace orvandel::menu
