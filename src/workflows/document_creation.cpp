#include "workflows/document_creation.h"

#include <ostream>

#include <fmt/format.h>

#include "base/console.h"
#include "base/text.h"
#include "configurator/configurator.h"
#include "proffix/document.h"
#include "workflows/article_import.h"
#include "workflows/article_search.h"
#include "workflows/console_helpers.h"
#include "workflows/document_choice.h"
#include "workflows/pickers.h"

namespace orvandel::menu {

namespace {

void Print(const std::string& line) { console::Current().Out() << line << std::flush; }

// Shop login, the fetch and the shop logout, then the import and the document.
template <typename Fetch>
void DocumentFrom(std::string_view shop_base_url, const std::string& dokumenttyp,
                  std::int64_t adressnr, bool free_positions, Fetch fetch) {
  const std::string password = configurator::GetAlltronPassword();
  const std::string user = configurator::GetAlltronUser();
  auto [session, token, login_err] = alltron::AlltronLogin(shop_base_url, user, password);
  if (login_err) {
    // Without a session nothing can be read; no ERP write follows.
    Print(text::TagX() + login_err.Text() + "\n");
    return;
  }
  auto [articles, fetch_err] = fetch(session, token, user, password);
  (void)fetch_err;  // always absent
  alltron::AlltronLogout(shop_base_url, user, password, token, session);

  if (articles.empty()) {
    Print(text::TagX() + "Es befinden sich keine Artikel im Alltron Warenkorb \n");
    return;
  }
  // Every article goes into the article master first, for free positions too; a failed
  // article still becomes a position.
  CreateArticlesFromAlltron(articles);

  Print("Das Dokument wird in PROFFIX erstellt...\n");
  auto [number, status, err] =
      proffix::CreateDocument(articles, dokumenttyp, adressnr, free_positions);
  if (!err && status == 201) {
    Print(text::TagOK() +
          fmt::format("Das Dokument '{} {}' wurde erfolgreich erstellt.\n", dokumenttyp, number));
  } else {
    Print(text::TagX() +
          fmt::format("Fehler beim Erstellen des Dokuments in PROFFIX: {} \n", err.Text()));
  }
}

}  // namespace

void CreateDokumentWithArticles(std::string_view shop_base_url) {
  const std::string dokumenttyp = SelectDokumenttyp();
  const std::int64_t adressnr = SearchAdressen();
  const std::string source = MenuSource();
  const bool free_positions = MenuFreePosition();
  if (source == "manual-add-article") {
    if (chosenArticles.empty()) {
      Print("Es wurde noch kein Artikel ausgewählt.\n");
    } else {
      CreateDocumentSuggestions(shop_base_url, chosenArticles, dokumenttyp, adressnr,
                                free_positions);
    }
  } else if (source == "alltron-shopping-cart") {
    CreateDocumentShoppingCart(shop_base_url, dokumenttyp, adressnr, free_positions);
  }
  Backblock();
}

void CreateDocumentSuggestions(
    std::string_view shop_base_url,
    const std::vector<searchsuggestion::SearchSuggestionAlltron>& selection,
    const std::string& dokumenttyp, std::int64_t adressnr, bool free_positions) {
  DocumentFrom(shop_base_url, dokumenttyp, adressnr, free_positions,
               [&](const alltron::ShopSession& session, const std::string& token,
                   const std::string& user, const std::string& password) {
                 return GetAlltronFullArticle(shop_base_url, session, token, user, password,
                                              selection);
               });
}

void CreateDocumentShoppingCart(std::string_view shop_base_url, const std::string& dokumenttyp,
                                std::int64_t adressnr, bool free_positions) {
  DocumentFrom(shop_base_url, dokumenttyp, adressnr, free_positions,
               [&](const alltron::ShopSession& session, const std::string& token,
                   const std::string& user, const std::string& password) {
                 return GetFullArticlesFromShoppingCart(shop_base_url, session, token, user,
                                                        password);
               });
}

}  // namespace orvandel::menu
