// The selection list of this run and the two main-menu actions that work on it directly:
// adding an article picked from the web shop's search suggestions, and listing the list.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "searchsuggestion/searchsuggestion.h"
#include "term/prompt.h"

namespace orvandel::workflows {

using searchsuggestion::SearchSuggestionAlltron;

/// The articles picked in this run, in the order picked; only ever appended to.
extern std::vector<SearchSuggestionAlltron> chosenArticles;

/// Template function: the text when at most n bytes long, else its first n - 3 bytes and
/// "..." (cut back to the last whole UTF-8 character, so the result may be shorter than n).
std::string truncate(long long n, std::string_view text);
/// Puts truncate into the template function table of the selection lists.
void RegisterTruncate();

/// The selection list of the article search over the suggestions (label, templates, search
/// by name or article number). It refers to the suggestions, which must outlive it.
prompt::SelectList SuggestionList(const std::vector<SearchSuggestionAlltron>& suggestions);

/// Validator of the search prompts: fewer than 3 bytes are refused.
Error ValidateSearchTerm(std::string_view input);

/// Asks for a term, fetches the suggestions from the shop at shop_base_url and lets the user
/// choose one. A failed request or an empty result comes back as the error; an aborted
/// prompt or list ends the program with status 1.
Result<SearchSuggestionAlltron> SearchArticle(std::string_view shop_base_url);
/// Runs SearchArticle and appends the chosen record to chosenArticles; on an error prints
/// "Fehler: " and the error's text, without a line end.
void MenuAddNewArticle(std::string_view shop_base_url);

/// Prints the list, one "Pos:" line per record and the total.
void ListArticles(const std::vector<SearchSuggestionAlltron>& list);

}  // namespace orvandel::workflows
