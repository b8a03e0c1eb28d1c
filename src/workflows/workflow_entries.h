// What the main-menu entries run, bound to the web shop this executable was built for.
#pragma once

#include <vector>

#include "workflows/article_import.h"
#include "workflows/article_search.h"
#include "workflows/document_creation.h"

namespace orvandel::menu {

/// The CSV export of the list ("create-csv").
void WriteCsv(const std::vector<SearchSuggestionAlltron>& list);

}  // namespace orvandel::menu
