// The web shop as a scraped peer: login and logout with a cookie-keeping session, article
// pages fetched in parallel, the account's shopping cart.
#pragma once

#include <string>
#include <string_view>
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

/// A field whose element, or labelled row, is not on the page: not read, which is not the
/// same as read and empty.
struct NotRead {
  std::string field;  ///< "Gewicht", "Kurzbeschreibung", ... as a line names it
  std::string shown;  ///< what the page shows instead ("an seiner Stelle steht 'Kategorie'")
};

/// One scraped article page; nothing is converted. A field not read is empty and named in
/// not_read; an empty field not named there was on the page and empty.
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
  std::vector<NotRead> not_read;  ///< the fields not read, in the order they are read
};

/// The labels of the technical data's rows the weight and the warranty are read from.
inline constexpr std::string_view kWeightLabel = "Gewicht";
inline constexpr std::string_view kWarrantyLabel = "Herstellergarantie";

/// True when the field was not read from the article's page.
bool NotReadField(const ArtikelAlltron& article, std::string_view field);

/// Parallel article page requests allowed towards the shop.
inline constexpr int kShopParallelism = 5;
/// The hosts that limit applies to.
inline constexpr const char* kShopHostGlob = "*alltron.*";

/// Logs into the shop: reads the CSRF token from the login page, posts the login form and
/// checks the answer; prints the green login line only after a login the shop took. With an
/// empty user or password it warns and returns a guest session. A failed login (no token,
/// the form not taken, the login form shown again) returns an error that says why, with an
/// unusable session (requests on it fail, they never crash); nothing is printed then.
struct LoginResult {
  ShopSession session;  ///< logged in, a guest's, or unusable after a failure
  std::string csrf;     ///< the token of the login form (empty for a guest)
  Error error;          ///< why the login failed
};
LoginResult AlltronLogin(std::string_view shop_base_url, const std::string& user,
                         const std::string& password);

/// Why a page read gave no page to parse ("nicht erreichbar", "Status 503", "Alltron hat zu
/// viele Anfragen abgewiesen (429)", ...); empty when the answer was an HTML page below
/// status 203.
std::string PageProblem(const scrape::Outcome& outcome);
/// What a request the shop refused for too many requests (429, or 503 with a pause) says.
std::string ThrottledText(long status);
/// What a request says whose pause the shop asked for was ended by Ctrl+C.
inline constexpr std::string_view kNotSentAfterCtrlC = "abgebrochen mit Ctrl+C, nicht bearbeitet";

/// Posts the logout form (nothing when user or password is empty) and waits for the
/// session's requests. A logout the shop refused (or did not answer) is told in a yellow line
/// with the reason and comes back as an error; only a taken one is told as done.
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

/// The pages of the suggestions: the shop's address followed by each link, the suggestion's
/// number as the number known before, and its amount.
std::vector<FullQueryUrls> SuggestionUrls(
    std::string_view shop_base_url,
    const std::vector<searchsuggestion::SearchSuggestionAlltron>& suggestions);

/// The cart page's rows in page order, with the token and session it was read with.
struct CartPage {
  std::vector<Shoppingcart> lines;
  std::string csrf;     ///< the token passed in, unchanged
  ShopSession session;  ///< the session passed in, unchanged
};
/// Reads the cart page's rows in page order.
CartPage GetShoppingCart(std::string_view shop_base_url, const ShopSession& session,
                         const std::string& csrf, const std::string& user,
                         const std::string& password);

/// A page that gave no article, or an article that must not be written, and why.
struct PageFailure {
  std::string link;  ///< full address of the page
  std::string
      artikelnr;       ///< the number read from the page, else the one known before; may be empty
  std::string reason;  ///< "Status 503", "Einkaufspreis fehlt", ...
  bool page_changed = false;  ///< a field was not found on a page that loaded
  bool incomplete = false;    ///< the page gave an article, but one that must not be written
};

/// The article pages of one read.
struct ArticlePages {
  std::vector<ArtikelAlltron> articles;  ///< one per page with an article number, as they ended
  std::vector<std::string> links;        ///< the page of each article, in the same order
  std::vector<PageFailure> failures;     ///< pages without an article, in the order they ended
};

/// The account of one article page that ended (called where a session's requests end, on
/// the thread that read it): its articles, or why it gave none.
ArticlePages ArticlesOfPage(const scrape::Outcome& outcome, const std::vector<FullQueryUrls>& urls);

/// GetArticleFull with the account of every page: also names the pages that gave no
/// article, and why. An address fetched before through the session is skipped silently.
ArticlePages ReadArticlePages(const ShopSession& session, const std::vector<FullQueryUrls>& urls);

/// What is wrong with a scraped article, one text per problem field ("Name fehlt",
/// "Einkaufspreis fehlt", "UVP ist keine Dezimalzahl ('1'499.00')", "Gewicht nicht gelesen
/// (an seiner Stelle steht 'Kategorie')"); empty when it is complete. A guest sees no
/// purchase price, so it is asked for only when logged_in. The name and the prices missing
/// or not in their shape keep the article from being written (see KeepComplete); a field of
/// UnreadParts only keeps that field from being written.
std::vector<std::string> MissingParts(const ArtikelAlltron& article, bool logged_in);

/// The fields not read whose absence keeps only themselves from being written (weight,
/// descriptions, warranty, manufacturer number, stock), one text each ("Kurzbeschreibung nicht
/// gelesen (nicht auf der Seite)"); the name and the prices are named by MissingParts as
/// missing.
std::vector<std::string> UnreadParts(const ArtikelAlltron& article);

/// A guest sees no purchase price: for one, a price not on the page is not counted as not read.
void SeenAsGuest(ArticlePages& pages, bool logged_in);

/// The article read from a page asked for by another number (a shop that shows a successor
/// at a discontinued article's link) moved to the failures with the number asked for: its
/// reason names the article the page shows. Entries without a number are not checked.
ArticlePages KeepAskedFor(ArticlePages pages, const std::vector<FullQueryUrls>& urls);

/// True for a plain decimal: digits, optionally a point and more digits ("1499", "1499.00").
bool IsPlainDecimal(std::string_view text);

/// Prints one red line per failure: the page and why it gave no article, or the article and
/// what keeps it from being written; with a hint when the shop's pages may have changed.
void PrintPageFailures(const std::vector<PageFailure>& failures);

/// Splits the articles of a read into the complete ones and, appended to its failures, the
/// ones MissingParts refuses.
ArticlePages KeepComplete(ArticlePages pages, bool logged_in);

}  // namespace orvandel::alltron
