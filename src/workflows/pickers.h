// The menu lists shown through the selection list: the entry shape, the menu search rule,
// and the two small menus the workflows ask (article source, kind of document position).
#pragma once

#include <cstddef>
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

/// How a menu list looks: its heading, the number of rows, details and search.
struct MenuLook {
  std::string label;
  std::string label_template;  // empty: the list's default heading form
  std::size_t size;
  bool with_details;
  bool with_search;
};

/// The menu search rule: the entry's Name contains the typed text, case and blanks ignored.
bool MenuMatches(std::string_view name, std::string_view typed);

/// Shows a menu table; the chosen entry's Id, or "" after "Prompt failed %v\n".
std::string ShowMenu(const std::vector<Menu>& entries, const MenuLook& look);

/// Asks for the article source: "manual-add-article", "alltron-shopping-cart" or "".
std::string MenuSource();
/// Asks for the kind of position: true for "Als Freie Position".
bool MenuFreePosition();

}  // namespace orvandel::menu
