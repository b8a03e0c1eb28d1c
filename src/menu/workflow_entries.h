// What the main-menu entries run, bound to the web shop this executable was built for.
#pragma once

#include <vector>

#include "menu/article_import.h"
#include "menu/article_search.h"
#include "menu/document_creation.h"

namespace orvandel::menu {

/// The CSV export of the list ("create-csv").
void WriteCsv(const std::vector<SearchSuggestionAlltron>& list);

}  // namespace orvandel::menu
