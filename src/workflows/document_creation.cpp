/*
 * Carries a document from the user's choices to the ERP. CreateDokumentWithArticles collects the
 * choices and starts the function for the chosen source; the two source functions differ only in
 * the callback that yields the page entries, and both hand over to DocumentFrom. There the pages
 * are read within a shop session, the articles go into the article master, and the document is
 * posted last.
 */
#include "workflows/document_creation.h"

#include <functional>
#include <ostream>

#include <fmt/format.h>

#include "alltron/shop_run.h"
#include "base/console.h"
#include "base/text.h"
#include "configurator/record.h"
#include "proffix/document.h"
#include "workflows/article_import.h"
#include "workflows/article_search.h"
#include "workflows/console_helpers.h"
#include "workflows/document_choice.h"
#include "workflows/pickers.h"

namespace orvandel::workflows {

namespace {

// Flushed on each call, so that a message is on the screen before the next step starts.
void Print(const std::string& line) { console::Current().Out() << line << std::flush; }

// The shop session (login, the pages, the logout), then the import and the document.
void DocumentFrom(
    std::string_view shop_base_url, const std::string& dokumenttyp, std::int64_t adressnr,
    bool free_positions,
    const std::function<std::vector<alltron::FullQueryUrls>(const alltron::ShopLogin&)>&
        entries_of) {
  const std::string password = configurator::GetAlltronPassword();
  const std::string user = configurator::GetAlltronUser();
  std::vector<ArtikelAlltron> articles;
  const bool read =
      alltron::RunShopSession(shop_base_url, user, password, alltron::ShopLogout::kYes,
                              [&](const alltron::ShopLogin& login) {
                                std::vector<alltron::FullQueryUrls> entries = entries_of(login);
                                // Each round reads the entries still open. If 2 of 5 pages fail,
                                // the first round adds 3 articles and a retry asks for those 2
                                // again; when the user declines, the 3 already read are kept and
                                // used.
                                for (;;) {
                                  alltron::ArticlePages pages = ReadForWriting(login, entries);
                                  // Appended, so the articles of earlier rounds stay. A retried
                                  // article therefore stands behind those read before it, whatever
                                  // its place in the selection.
                                  for (auto& a : pages.articles) articles.push_back(std::move(a));
                                  // Pages that failed can be read again before anything is written.
                                  if (pages.failures.empty() || !AskTryAgain()) return;
                                  std::vector<std::string> links;
                                  for (const auto& f : pages.failures) links.push_back(f.link);
                                  entries = OnlyThese(login, entries, links);
                                }
                              });
  // A session that did not succeed ends the run before anything is written to the ERP.
  if (!read) return;

  if (articles.empty()) {
    Print(text::TagX() + "Es befinden sich keine Artikel im Alltron Warenkorb \n");
    return;
  }
  // Every article goes into the article master first, for free positions too; a failed
  // article still becomes a position.
  CreateArticlesFromAlltron(articles);

  Print("Das Dokument wird in PROFFIX erstellt...\n");
  const proffix::WriteResult written =
      proffix::CreateDocument(articles, dokumenttyp, adressnr, free_positions);
  // Success needs both an absent error and status 201; any other status is treated as a failure
  // even without an error.
  if (!written.error && written.status == 201) {
    Print(text::TagOK() + fmt::format("Das Dokument '{} {}' wurde erfolgreich erstellt.\n",
                                      dokumenttyp, written.number));
  } else {
    Print(text::TagX() + fmt::format("Fehler beim Erstellen des Dokuments in PROFFIX: {} \n",
                                     written.error.Text()));
    // Comes in addition to the error line above, since here the ERP may hold the document although
    // the call failed.
    if (written.error.unanswered()) {
      // The post went out and no answer came: it is not sent again.
      Print(text::TagX() +
            fmt::format("PROFFIX hat nicht geantwortet: Das Dokument vom Typ '{}' für die Adresse "
                        "{} wurde vielleicht erstellt, vielleicht nicht. Bitte in PROFFIX "
                        "nachsehen, bevor Sie es noch einmal erstellen.\n",
                        dokumenttyp, adressnr));
    }
  }
}

}  // namespace

void CreateDokumentWithArticles(std::string_view shop_base_url) {
  const std::string dokumenttyp = SelectDokumenttyp();
  const std::int64_t adressnr = SearchAdressen();
  // Without a source the question about free positions is still asked, but no document is made.
  const std::optional<ArticleSource> source = MenuSource();
  const bool free_positions = MenuFreePosition();
  if (source) {
    switch (*source) {
      case ArticleSource::kManualSelection:
        // CreateDocumentSuggestions counts on a selection that is not empty, so the check is made
        // before the call.
        if (chosenArticles.empty()) {
          Print("Es wurde noch kein Artikel ausgewählt.\n");
        } else {
          CreateDocumentSuggestions(shop_base_url, chosenArticles, dokumenttyp, adressnr,
                                    free_positions);
        }
        break;
      case ArticleSource::kShoppingCart:
        CreateDocumentShoppingCart(shop_base_url, dokumenttyp, adressnr, free_positions);
        break;
    }
  }
  // Keeps the messages of the run readable until the user presses Enter, also when no document was
  // made.
  Backblock();
}

// The entries come from the selection alone, so the callback ignores the login. It captures by
// reference, which holds because DocumentFrom calls it before returning.
void CreateDocumentSuggestions(
    std::string_view shop_base_url,
    const std::vector<searchsuggestion::SearchSuggestionAlltron>& selection,
    const std::string& dokumenttyp, std::int64_t adressnr, bool free_positions) {
  DocumentFrom(
      shop_base_url, dokumenttyp, adressnr, free_positions,
      [&](const alltron::ShopLogin&) { return alltron::SuggestionUrls(shop_base_url, selection); });
}

// The cart can be read only with the login, hence inside the callback. This happens once, before
// the first round; a retry narrows the entries already found and does not read the cart again.
void CreateDocumentShoppingCart(std::string_view shop_base_url, const std::string& dokumenttyp,
                                std::int64_t adressnr, bool free_positions) {
  DocumentFrom(shop_base_url, dokumenttyp, adressnr, free_positions,
               [&](const alltron::ShopLogin& login) {
                 return alltron::SuggestionUrls(shop_base_url, CartRecords(shop_base_url, login));
               });
}

}  // namespace orvandel::workflows
