#include "workflows/article_import.h"

#include <ostream>

#include <fmt/format.h>

#include "base/console.h"
#include "base/text.h"
#include "configurator/configurator.h"
#include "proffix/article_mapping.h"
#include "proffix/document.h"
#include "proffix/lookups.h"
#include "workflows/article_search.h"
#include "workflows/pickers.h"

namespace orvandel::menu {

namespace {

std::ostream& Out() { return console::Current().Out(); }

void Print(const std::string& line) { Out() << line << std::flush; }

// Runs an import from one source: shop login, the fetch, the import core, the summary.
template <typename Fetch>
void ImportFrom(std::string_view shop_base_url, Fetch fetch) {
  const std::string password = configurator::GetAlltronPassword();
  const std::string user = configurator::GetAlltronUser();
  auto [session, token, login_err] = alltron::AlltronLogin(shop_base_url, user, password);
  if (login_err) {
    // Without a session nothing can be read; the import ends before any ERP write.
    Print(text::TagX() + login_err.Text() + "\n");
    return;
  }
  auto [articles, fetch_err] = fetch(session, token, user, password);
  (void)fetch_err;  // always absent
  Print(ImportSummary(CreateArticlesFromAlltron(articles)));
}

}  // namespace

void CreateJustArticles(std::string_view shop_base_url) {
  const std::string source = MenuSource();
  if (source == "manual-add-article") {
    if (chosenArticles.empty()) {
      Print("Es wurde noch kein Artikel ausgewählt.\n");
      return;
    }
    CreateArticleSuggestions(shop_base_url, chosenArticles);
  } else if (source == "alltron-shopping-cart") {
    CreateArticleShoppingCart(shop_base_url);
  }
}

void CreateArticleSuggestions(std::string_view shop_base_url,
                              const std::vector<SearchSuggestionAlltron>& selection) {
  ImportFrom(shop_base_url, [&](const alltron::ShopSession& session, const std::string& token,
                                const std::string& user, const std::string& password) {
    return GetAlltronFullArticle(shop_base_url, session, token, user, password, selection);
  });
}

void CreateArticleShoppingCart(std::string_view shop_base_url) {
  ImportFrom(shop_base_url, [&](const alltron::ShopSession& session, const std::string& token,
                                const std::string& user, const std::string& password) {
    return GetFullArticlesFromShoppingCart(shop_base_url, session, token, user, password);
  });
}

std::pair<std::vector<ArtikelAlltron>, Error> GetAlltronFullArticle(
    std::string_view shop_base_url, const alltron::ShopSession& session, const std::string& token,
    const std::string& user, const std::string& password,
    const std::vector<SearchSuggestionAlltron>& records) {
  (void)token, (void)user, (void)password;
  if (records.empty()) return {};
  std::vector<alltron::FullQueryUrls> urls;
  urls.reserve(records.size());
  for (const auto& r : records) {
    urls.push_back({r.ArticleId, std::string(shop_base_url) + r.Link, r.Amount});
  }
  return {alltron::GetArticleFull(session, urls), Error()};
}

double CartAmount(std::string_view text) {
  const auto value = proffix::ReadDecimal(text::TrimSpace(text));
  return value && *value > 0 ? *value : 1;
}

std::pair<std::vector<ArtikelAlltron>, Error> GetFullArticlesFromShoppingCart(
    std::string_view shop_base_url, const alltron::ShopSession& session, const std::string& token,
    const std::string& user, const std::string& password) {
  auto [lines, cart_token, cart_session] =
      alltron::GetShoppingCart(shop_base_url, session, token, user, password);
  (void)cart_token, (void)cart_session;
  std::vector<SearchSuggestionAlltron> records;
  records.reserve(lines.size());
  for (const auto& line : lines) {
    SearchSuggestionAlltron r;
    r.Name = line.Name;
    r.Link = line.Link;
    r.ArticleId = line.Artikelnr;
    r.Amount = CartAmount(line.Amount);
    records.push_back(std::move(r));
  }
  return GetAlltronFullArticle(shop_base_url, session, token, user, password, records);
}

ImportResult CreateArticlesFromAlltron(const std::vector<ArtikelAlltron>& articles) {
  ImportResult result;
  auto [client, connect_err] = proffix::Connect({"LAG"});
  if (connect_err) {
    Print(text::TagX() + fmt::format("Fehler beim Login der REST-API: {} \n", connect_err.Text()));
  } else {
    Print(text::TagLogin() + "Angemeldet an PROFFIX REST-API \n");
  }
  Print(text::TagOK() +
        fmt::format("{} Artikel abgerufen. Importiere in PROFFIX...\n", articles.size()));

  for (const auto& article : articles) {
    const auto [exists, check_err] = proffix::GetArtikelQuick({}, client, article.Artikelnr);
    (void)check_err;  // an unanswered check counts as "does not exist"
    const proffix::Artikel mapped = proffix::CastAlltronArtikel(article);
    if (exists) {
      auto [text_result, status, err] = proffix::UpdateArtikel({}, client, mapped);
      if (!err && status == 204) {
        Print(text::TagOK() +
              fmt::format("Artikel '{}' in PROFFIX aktualisiert. \n", mapped.Bezeichnung1));
        result.updated.push_back(std::move(text_result));
      } else {
        Print(text::TagX() +
              fmt::format("Fehler beim Aktualisieren des Artikels '{}' in PROFFIX: {} \n",
                          mapped.Bezeichnung1, err.Text()));
        result.failed.push_back(mapped.ArtikelNr);
      }
    } else {
      auto [text_result, status, err] = proffix::CreateArtikel({}, client, mapped);
      if (!err && status == 201) {
        Print(text::TagOK() +
              fmt::format("Artikel '{}' in PROFFIX erstellt. \n", mapped.Bezeichnung1));
        result.created.push_back(std::move(text_result));
      } else {
        Print(text::TagX() +
              fmt::format("Fehler beim Erstellen des Artikels '{}' in PROFFIX: {} \n",
                          mapped.Bezeichnung1, err.Text()));
        result.failed.push_back(mapped.ArtikelNr);
      }
    }
  }

  const auto [logout_status, logout_err] = client.Logout({});
  if (!logout_err && logout_status == 204) {
    Print(text::TagLogout() + "Abgemeldet von der PROFFIX REST-API \n");
  } else {
    Print(text::TagX() +
          fmt::format("Fehler beim Abmelden an der PROFFIX REST-API {} \n", logout_err.Text()));
  }
  result.error = logout_err;
  return result;
}

std::string ImportSummary(const ImportResult& result) {
  std::string out;
  if (result.error) out += result.error.message();
  out += "\n\n\n";
  out += text::Colorize(text::kGreen, fmt::format("{} Artikel erstellt", result.created.size()));
  out += ", ";
  out +=
      text::Colorize(text::kYellow, fmt::format("{} Artikel aktualisiert", result.updated.size()));
  out += " und ";
  out += text::Colorize(text::kRed, fmt::format("{} Artikel fehlgeschlagen", result.failed.size()));
  out += ".\n";
  return out;
}

}  // namespace orvandel::menu
