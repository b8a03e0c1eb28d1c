// The article import: web-shop articles, from the selection list or the shop's cart, read
// in full from their pages and written into the ERP's article master (updated where the
// article number exists, created otherwise), with a three-count summary.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "alltron/alltron.h"
#include "alltron/shop_run.h"
#include "base/error.h"
#include "searchsuggestion/searchsuggestion.h"

namespace orvandel::workflows {

using alltron::ArtikelAlltron;
using searchsuggestion::SearchSuggestionAlltron;

/// What an import did: per article the created or updated text or the failed article
/// number, and the error of the closing ERP logout.
struct ImportResult {
  std::vector<std::string> created;
  std::vector<std::string> updated;
  std::vector<std::string> failed;
  Error error;
  std::vector<std::string> failed_reasons = {};  ///< why each of failed failed, in order
  /// Articles whose create or update went out and got no answer: the ERP may hold them.
  std::vector<std::string> maybe = {};
  std::vector<std::string> maybe_reasons = {};  ///< what each of maybe may be, in order
};

/// The main-menu entry: asks for the source and imports from it.
void CreateJustArticles(std::string_view shop_base_url);
/// Imports the given selection (never empty here) and prints the summary.
void CreateArticleSuggestions(std::string_view shop_base_url,
                              const std::vector<SearchSuggestionAlltron>& selection);
/// Imports the shop account's cart and prints the summary.
void CreateArticleShoppingCart(std::string_view shop_base_url);

/// Reads the article pages of the records (links are paths on the shop) through the logged-in
/// session; the articles in the order their pages were read. The error is always absent.
Result<std::vector<ArtikelAlltron>> GetAlltronFullArticle(
    std::string_view shop_base_url, const alltron::ShopSession& session, const std::string& token,
    const std::string& user, const std::string& password,
    const std::vector<SearchSuggestionAlltron>& records);
/// Reads the cart, then the article page of each cart line; the cart's article numbers and
/// quantities go with the lines, so each article gets the quantity of its cart line.
Result<std::vector<ArtikelAlltron>> GetFullArticlesFromShoppingCart(
    std::string_view shop_base_url, const alltron::ShopSession& session, const std::string& token,
    const std::string& user, const std::string& password);

/// Reads the cart page and turns its lines into selection records (number and quantity kept).
std::vector<SearchSuggestionAlltron> CartRecords(std::string_view shop_base_url,
                                                 const alltron::ShopLogin& login);
/// Reads the entries' pages, names in red each page that gave no article and each article
/// that must not be written, and returns the complete articles with their pages.
alltron::ArticlePages ReadForWriting(const alltron::ShopLogin& login,
                                     const std::vector<alltron::FullQueryUrls>& entries);
/// Asks whether to try only the failed articles again; true for "y".
bool AskTryAgain();
/// The entries whose page is one of links, each forgotten by the session so it is read again.
std::vector<alltron::FullQueryUrls> OnlyThese(const alltron::ShopLogin& login,
                                              const std::vector<alltron::FullQueryUrls>& entries,
                                              const std::vector<std::string>& links);

/// The import core: one ERP login (module "LAG"), per article an existence check and an
/// update or create with its status line, then the logout.
ImportResult CreateArticlesFromAlltron(const std::vector<ArtikelAlltron>& articles);

/// The summary: the logout error (if any) without line end, three line ends, then the
/// coloured counts line.
std::string ImportSummary(const ImportResult& result);

/// A cart quantity as a number: the text read as a decimal number, 1 when it is not one.
double CartAmount(std::string_view text);

}  // namespace orvandel::workflows
