// Document creation: the user chooses type, address, source and kind of position; the
// articles are read from the shop, written into the article master, and posted as one new
// ERP document.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "searchsuggestion/searchsuggestion.h"

namespace orvandel::workflows {

/// The main-menu entry: asks type, address, source and kind of position (always all four),
/// makes the document, then waits for Enter.
void CreateDokumentWithArticles(std::string_view shop_base_url);

/// Makes the document from the given selection (never empty here).
void CreateDocumentSuggestions(
    std::string_view shop_base_url,
    const std::vector<searchsuggestion::SearchSuggestionAlltron>& selection,
    const std::string& dokumenttyp, std::int64_t adressnr, bool free_positions);
/// Makes the document from the shop account's cart.
void CreateDocumentShoppingCart(std::string_view shop_base_url, const std::string& dokumenttyp,
                                std::int64_t adressnr, bool free_positions);

}  // namespace orvandel::workflows
