// The web shop as a scraped peer: login and logout with a cookie-keeping session, article
// pages fetched in parallel, the account's shopping cart.
#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "markup/html.h"
#include "net/scrape.h"
#include "searchsuggestion/searchsuggestion.h"

namespace orvandel::alltron {

/// The scraping client of one shop workflow. Clone() gives the copies the article and cart
/// reads work on (shared cookies and fetched record, own handlers).
using ShopSession = scrape::Session;

/// One article page to fetch.
struct FullQueryUrls {
  std::string Artikelnr;  ///< the shop's article number as known before the fetch (may be empty)
  std::string Link;       ///< full address of the article page
  double Amount = 0;      ///< quantity carried into the scraped record
};

/// One line of the cart page; every field as the page shows it.
struct Shoppingcart {
  std::string Artikelnr;
  std::string Name;
  std::string Link;    ///< the article link's href as the page gives it
  std::string Amount;  ///< the quantity field's value
};

/// One scraped article page; nothing is converted.
struct ArtikelAlltron {
  std::string Artikelname;
  std::string Artikelnr;
  std::string Herstellernr;
  std::string Bestand;
  std::string InBestellung;
  std::string PreisUVP;
  std::string Gewicht;
  std::string Kurzbeschreibung;
  std::string Herstellergarantie;
  std::string Beschreibung;              ///< never filled
  std::string Spezifikationen;           ///< never filled
  std::vector<ArtikelAlltron> Zubehoer;  ///< never filled
  std::string Einkaufspreis;
  double Menge = 0;
};

/// Parallel article page requests allowed towards the shop.
inline constexpr int kShopParallelism = 5;
/// The hosts that limit applies to.
inline constexpr const char* kShopHostGlob = "*alltron.*";

/// Logs into the shop: reads the CSRF token from the login page and posts the login form.
/// With an empty user or password it warns and returns a guest session. When the post
/// cannot be started it returns the error with an unusable session (requests on it fail,
/// they never crash).
std::tuple<ShopSession, std::string, Error> AlltronLogin(std::string_view shop_base_url,
                                                         const std::string& user,
                                                         const std::string& password);

/// Posts the logout form (nothing when user or password is empty) and waits for the
/// session's requests.
Error AlltronLogout(std::string_view shop_base_url, const std::string& user,
                    const std::string& password, const std::string& csrf,
                    const ShopSession& session);

/// The part of an article page the article is read from.
inline constexpr std::string_view kArticlePageSelector = "#contentWrapper";
/// The body of the cart page's table.
inline constexpr std::string_view kCartBodySelector = "#checkoutShippingForm > table > tbody";

/// The record of one article page's part (what GetArticleFull's handler reads); Menge from urls.
ArtikelAlltron scrapeArticle(const html::Element& page, const std::vector<FullQueryUrls>& urls);
/// The rows of the cart table's body in page order (what GetShoppingCart's handler reads).
std::vector<Shoppingcart> scrapeCartRows(const html::Element& body);

/// The yellow warning about missing shop credentials.
void warningNoUserPass();

/// Reads the article pages, up to five at once; records come in the order the pages
/// finished, one per page that shows an article number.
std::vector<ArtikelAlltron> GetArticleFull(const ShopSession& session,
                                           const std::vector<FullQueryUrls>& urls);

/// Amount of the first entry whose Artikelnr equals number byte for byte; 1 when none does.
double getAmountFromFullQueryStruct(std::string_view number,
                                    const std::vector<FullQueryUrls>& urls);

/// Reads the article pages of the suggestions (base address + link, the suggestion's amount).
std::vector<ArtikelAlltron> GetArtikelAlltronFromSuggestions(
    std::string_view shop_base_url,
    const std::vector<searchsuggestion::SearchSuggestionAlltron>& suggestions,
    const ShopSession& session, const std::string& csrf, const std::string& user,
    const std::string& password);

/// Reads the cart page's rows in page order; returns token and session unchanged.
std::tuple<std::vector<Shoppingcart>, std::string, ShopSession> GetShoppingCart(
    std::string_view shop_base_url, const ShopSession& session, const std::string& csrf,
    const std::string& user, const std::string& password);

}  // namespace orvandel::alltron
