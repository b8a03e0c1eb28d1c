// The menu lists shown through the selection list: the entry shape, the menu tables (each
// entry with what choosing it gives), the menu search rule, and the two small menus the
// workflows ask (article source, kind of document position).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvandel::workflows {

/// One menu entry as shown: the text, a stable key naming the entry, the help text.
struct Menu {
  std::string Name;
  std::string Id;
  std::string Hilfe;
};

/// One row of a menu table: the entry shown and what choosing it gives (an action or a value).
/// Callers dispatch on the row chosen, never on its Id.
template <class Action>
struct MenuEntry {
  Menu shown;
  Action action;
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

/// Shows a menu list; the chosen entry's index, or nothing after "Prompt failed " with the
/// reason and a line end ("Prompt failed ^D\n").
std::optional<std::size_t> ShowMenu(const std::vector<Menu>& entries, const MenuLook& look);

/// The entries of a table as shown.
template <class Action>
std::vector<Menu> Shown(const std::vector<MenuEntry<Action>>& table) {
  std::vector<Menu> entries;
  entries.reserve(table.size());
  for (const auto& row : table) entries.push_back(row.shown);
  return entries;
}

/// Shows a menu table; the chosen row's action, or nothing when the list failed.
template <class Action>
std::optional<Action> Choose(const std::vector<MenuEntry<Action>>& table, const MenuLook& look) {
  const std::optional<std::size_t> index = ShowMenu(Shown(table), look);
  if (!index) return std::nullopt;
  return table.at(*index).action;
}

/// Where the articles of an import or a document come from.
enum class ArticleSource { kManualSelection, kShoppingCart };

/// The article-source menu's table.
std::vector<MenuEntry<ArticleSource>> SourceTable();
/// Asks for the article source; nothing when the list failed.
std::optional<ArticleSource> MenuSource();

/// The position-kind menu's table: true for "Als Freie Position".
std::vector<MenuEntry<bool>> FreePositionTable();
/// Asks for the kind of position: true for "Als Freie Position" (false when the list failed).
bool MenuFreePosition();

}  // namespace orvandel::workflows
