/*
 * Turns a table of menu rows into a selection list, runs it and returns the index of the chosen
 * row, which Choose maps back to that row's action. Both small menus pair a table with a look and
 * go through Choose. Only the position of a row links what is shown to what is returned, so the
 * items must keep the order of the table.
 */
#include "workflows/pickers.h"

#include <algorithm>

#include "base/console.h"
#include "base/text.h"
#include "term/prompt.h"

namespace orvandel::workflows {

namespace {

constexpr std::string_view kMenuHelp =
    "Mit den Tasten j k l h wird navigiert und mit Taste / gesucht";
constexpr std::string_view kHelpDetails = "\n\nHilfe:\n{{ .Hilfe | white }}";

}  // namespace

bool MenuMatches(std::string_view name, std::string_view typed) {
  return text::ContainsIgnoringCaseAndBlanks(name, typed);
}

std::optional<std::size_t> ShowMenu(const std::vector<Menu>& entries, const MenuLook& look) {
  prompt::SelectList list;
  list.label = look.label;
  list.size = look.size;
  for (const auto& e : entries) {
    list.items.push_back({{"Name", e.Name}, {"Id", e.Id}, {"Hilfe", e.Hilfe}});
  }
  list.templates.label = look.label_template;
  list.templates.active = "{{ .Name | green }}";
  list.templates.inactive = "  {{ .Name | yellow }}";
  list.templates.selected = "{{ .Name | cyan }}";
  list.templates.help = std::string(kMenuHelp);
  if (look.with_details) list.templates.details = std::string(kHelpDetails);
  if (look.with_search) {
    // Captures entries by reference, which holds because the list is run before ShowMenu returns.
    // The index is a position in entries, as the items were pushed in that order.
    list.searcher = [&entries](std::string_view input, std::size_t index) {
      return MenuMatches(entries[index].Name, input);
    };
  }
  auto [index, err] = prompt::Run(list);
  if (err) {
    console::Current().Out() << "Prompt failed " << err.Text() << "\n" << std::flush;
    return std::nullopt;
  }
  return index;
}

std::vector<MenuEntry<ArticleSource>> SourceTable() {
  return {
      {{"Aus manueller Artikelselektion", "manual-add-article", ""},
       ArticleSource::kManualSelection},
      {{"Aus Alltron Warenkorb", "alltron-shopping-cart", ""}, ArticleSource::kShoppingCart},
  };
}

std::optional<ArticleSource> MenuSource() {
  return Choose(SourceTable(),
                {"Artikelquelle auswählen", "Artikelquelle auswählen", 10, false, true});
}

std::vector<MenuEntry<bool>> FreePositionTable() {
  return {
      {{"Import in Artikelstamm", "article", ""}, false},
      {{"Als Freie Position", "freeposition", ""}, true},
  };
}

bool MenuFreePosition() {
  // The failed list gives the same false as choosing "Import in Artikelstamm", so a caller cannot
  // tell the two apart.
  return Choose(FreePositionTable(),
                {"Wie möchten Sie die Artikel importieren?", "", 2, false, false})
      .value_or(false);
}

}  // namespace orvandel::workflows
