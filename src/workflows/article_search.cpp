/*
 * Lets the user pick shop articles by search term and collects them in chosenArticles. A checked
 * term goes to the shop's suggestions, these fill a selection list, and the record at the chosen
 * index is appended. Request errors and empty results travel back as errors, while a prompt that
 * ends with an error ends the program. The list's templates use truncate, which must be registered
 * before the list runs.
 */
#include "workflows/article_search.h"

#include <charconv>
#include <ostream>

#include "base/console.h"
#include "base/text.h"
#include "term/prompt.h"
#include "term/templates.h"

namespace orvandel::workflows {

std::vector<SearchSuggestionAlltron> chosenArticles;

// With n = 8 a text of 15 ASCII bytes keeps its first 5 and gets "...". For n below 3 a longer
// text still becomes "...", which is then longer than n.
std::string truncate(long long n, std::string_view text) {
  // A negative n would turn into a huge size in the cast below and let every text through whole.
  if (n < 0) n = 0;
  if (text.size() <= static_cast<std::size_t>(n)) return std::string(text);
  const std::size_t keep = n > 3 ? static_cast<std::size_t>(n - 3) : 0;
  // With n = 5 "Kälteanlage" may keep 2 bytes, but the second is only half of "ä", so the result
  // is "K...".
  std::string out(text.substr(0, text::Utf8CutPoint(text, keep)));
  out += "...";
  return out;
}

void RegisterTruncate() {
  templates::Register("truncate",
                      [](const std::vector<std::string>& args, const std::string& value) {
                        long long n = 0;
                        if (args.empty()) return value;
                        const std::string& a = args.front();
                        const auto [end, ec] = std::from_chars(a.data(), a.data() + a.size(), n);
                        // The whole argument must be a number: "80x" leaves a rest, and the value
                        // is returned uncut.
                        if (ec != std::errc() || end != a.data() + a.size()) return value;
                        return truncate(n, value);
                      });
}

Error ValidateSearchTerm(std::string_view input) {
  // Counts bytes, not letters: "Öl" has 3 bytes in UTF-8 and passes.
  if (input.size() < 3) return Error("Suchbegriff muss mindestes 3 Zeichen haben");
  return {};
}

namespace {

[[noreturn]] void Abort(const Error& err) {
  console::Current().Out() << err.Text() << "\n" << std::flush;
  console::Exit(1);
}

// The keys are the names the templates use, such as .ArticleId, so both must change together.
templates::Fields FieldsOf(const SearchSuggestionAlltron& s) {
  return {{"Name", s.Name},           {"Link", s.Link}, {"ArticleId", s.ArticleId},
          {"ImagePath", s.ImagePath}, {"UVP", s.UVP},   {"Amount", text::FormatFloatV(s.Amount)}};
}

}  // namespace

prompt::SelectList SuggestionList(const std::vector<SearchSuggestionAlltron>& suggestions) {
  prompt::SelectList list;
  list.label = "Produkte";
  list.size = 5;
  for (const auto& s : suggestions) list.items.push_back(FieldsOf(s));
  list.templates.active = "-> {{ .Name | green | bold }}";
  list.templates.inactive = " {{ .Name | yellow }}";
  list.templates.selected =
      "{{ \"OK\" | green | bold }} {{ \"Artikelnr\" | bold }}: {{ .ArticleId | blue }}";
  list.templates.details =
      "\n\nDetails:\nArtikelnr:\t\t{{ .ArticleId | truncate 80 }}\nName:\t\t{{ .Name | truncate "
      "80 }}\nUVP:\t\t{{ .UVP | truncate 80 }}\nLink:\t\t{{ .Link | truncate 80 }}";
  list.templates.help = "Mit j k l h navigieren oder mit / suchen";
  // index is a position in suggestions, which holds because the items were added in the same
  // order. The search is case-sensitive.
  list.searcher = [&suggestions](std::string_view input, std::size_t index) {
    const auto& s = suggestions[index];
    return s.Name.find(input) != std::string::npos || s.ArticleId.find(input) != std::string::npos;
  };
  return list;
}

Result<SearchSuggestionAlltron> SearchArticle(std::string_view shop_base_url) {
  prompt::LinePrompt ask;
  ask.label = "Suche ";
  ask.validate = ValidateSearchTerm;
  auto [term, prompt_err] = prompt::Run(ask);
  // Does not return, so term is valid from here on.
  if (prompt_err) Abort(prompt_err);

  auto [suggestions, err] = searchsuggestion::SearchSuggestion(shop_base_url, term);
  if (err) return {SearchSuggestionAlltron{}, err};
  if (suggestions.empty()) {
    return {SearchSuggestionAlltron{}, Errorf("Zum Suchbegriff {} wurde nichts gefunden.", term)};
  }

  RegisterTruncate();
  auto [index, list_err] = prompt::Run(SuggestionList(suggestions));
  if (list_err) Abort(list_err);
  return {suggestions[index], Error()};
}

void MenuAddNewArticle(std::string_view shop_base_url) {
  auto [chosen, err] = SearchArticle(shop_base_url);
  if (err) {
    console::Current().Out() << "Fehler: " << err.Text() << std::flush;
    return;
  }
  // Reached only with a chosen record. Picking the same article twice gives two entries.
  chosenArticles.push_back(std::move(chosen));
}

void ListArticles(const std::vector<SearchSuggestionAlltron>& list) {
  std::ostream& out = console::Current().Out();
  if (list.empty()) {
    out << "Es wurden noch keine Artikel ausgewählt.\n" << std::flush;
    return;
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Positions are shown from 1, while the index starts at 0.
    out << "Pos: " << i + 1 << ' ' << list[i].ArticleId << ' ' << list[i].Name << " \n";
  }
  out << "Total: " << list.size() << " Artikel \n" << std::flush;
}

}  // namespace orvandel::workflows
