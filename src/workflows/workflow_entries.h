// Library workflows (src/workflows): what the main menu runs - article search and selection,
// import, document creation, CSV export, and the small menus they ask (pickers.h). Uses the
// domain libraries (configurator, proffix, alltron, searchsuggestion) and term, files, base.
//
// What the main-menu entries run, bound to the web shop this executable was built for.
#pragma once

#include <vector>

#include "workflows/article_import.h"
#include "workflows/article_search.h"
#include "workflows/document_creation.h"

namespace orvandel::workflows {

/// The CSV export of the list ("create-csv").
void WriteCsv(const std::vector<SearchSuggestionAlltron>& list);

}  // namespace orvandel::workflows
