#include "workflows/pickers.h"

#include <algorithm>

#include "base/console.h"
#include "base/text.h"
#include "term/prompt.h"

namespace orvandel::menu {

namespace {

constexpr std::string_view kMenuHelp =
    "Mit den Tasten j k l h wird navigiert und mit Taste / gesucht";
constexpr std::string_view kHelpDetails = "\n\nHilfe:\n{{ .Hilfe | white }}";

std::string Normalize(std::string_view s) {
  std::string lower = text::ToLower(s);
  lower.erase(std::remove(lower.begin(), lower.end(), ' '), lower.end());
  return lower;
}

}  // namespace

bool MenuMatches(std::string_view name, std::string_view typed) {
  return Normalize(name).find(Normalize(typed)) != std::string::npos;
}

std::string ShowMenu(const std::vector<Menu>& entries, const MenuLook& look) {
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
    list.searcher = [&entries](std::string_view input, std::size_t index) {
      return MenuMatches(entries[index].Name, input);
    };
  }
  auto [index, err] = prompt::Run(list);
  if (err) {
    console::Current().Out() << "Prompt failed " << err.Text() << "\n" << std::flush;
    return {};
  }
  return entries[index].Id;
}

std::string MenuSource() {
  const std::vector<Menu> entries = {
      {"Aus manueller Artikelselektion", "manual-add-article", ""},
      {"Aus Alltron Warenkorb", "alltron-shopping-cart", ""},
  };
  return ShowMenu(entries, {"Artikelquelle auswählen", "Artikelquelle auswählen", 10, false, true});
}

bool MenuFreePosition() {
  const std::vector<Menu> entries = {
      {"Import in Artikelstamm", "article", ""},
      {"Als Freie Position", "freeposition", ""},
  };
  return ShowMenu(entries, {"Wie möchten Sie die Artikel importieren?", "", 2, false, false}) ==
         "freeposition";
}

}  // namespace orvandel::menu
