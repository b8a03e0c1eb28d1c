#include "alltron/alltron.h"

#include <fmt/format.h>

#include <memory>
#include <mutex>
#include <optional>

#include "base/console.h"
#include "base/text.h"
#include "markup/html.h"

namespace orvandel::alltron {

namespace {

std::ostream& Out() { return console::Current().Out(); }

// Removes the first occurrence of what, if any.
std::string RemoveFirst(std::string s, std::string_view what) {
  const auto pos = s.find(what);
  if (pos != std::string::npos) s.erase(pos, what.size());
  return s;
}

void PrintProgress(std::string_view address) {
  Out() << text::TagProgress() << fmt::format("Rufe Daten von {} ab...\n", address);
}

// The selectors of the article and cart pages, compiled once.
struct PageSelectors {
  html::Selector artnr = html::MustCompile("div.bd > ul.articleInfos > li.artnr");
  html::Selector name = html::MustCompile("div.bd > h2");
  html::Selector facturer = html::MustCompile("div.bd > ul.articleInfos > li.facturer");
  html::Selector stock = html::MustCompile("div.bd > ul.articleInfos > li.instock > span > span");
  html::Selector on_order = html::MustCompile(
      "div.bd > ul.articleInfos > li.onOrder.productsOnOrder > span.negative.showDelivery");
  html::Selector uvp = html::MustCompile("div.productPriceCnt.ym-noprint > span");
  html::Selector facts = html::MustCompile("div.productDetailInfoCnt > dl");
  html::Selector fact_rows = html::MustCompile("dl > *");
  html::Selector desc = html::MustCompile("div.bd > div.desc");
  html::Selector price = html::MustCompile("#cartForm > span > span.price");
  html::Selector row = html::MustCompile("tr.topRow");
  html::Selector row_number = html::MustCompile("td.col3 > a");
  html::Selector row_name = html::MustCompile("td.col2 > a");
  html::Selector row_amount =
      html::MustCompile("td.col6 > div > div > input.ym-fbox-text-new.size-s.quantity");
  html::Selector hidden_input = html::MustCompile("input[type='hidden']");
  html::Selector password_field = html::MustCompile("form input[type='password']");
};

const PageSelectors& Selectors() {
  static const PageSelectors selectors;
  return selectors;
}

// Something a handler writes on a fetching thread and the caller reads after Wait.
template <typename T>
struct Guarded {
  std::mutex mutex;
  T value{};
};

// The element children of the technical data's lists, in page order.
std::vector<html::Element> FactRows(const html::Element& page) {
  const PageSelectors& s = Selectors();
  std::vector<html::Element> rows;
  for (const html::Element& list : page.Select(s.facts)) {
    for (html::Element& row : list.Select(s.fact_rows)) rows.push_back(std::move(row));
  }
  return rows;
}

// The value of the row labelled label: the dd that follows the first dt with that text. When
// there is none, what the page shows at the row's usual place (place: the dt's position among
// the rows, counted from 0) goes into not_read.
std::optional<std::string> LabelledFact(const std::vector<html::Element>& rows,
                                        std::string_view label, std::size_t place,
                                        std::string_view field, std::vector<NotRead>& not_read) {
  for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
    if (rows[i].Name() != "dt" || rows[i + 1].Name() != "dd") continue;
    if (text::TrimSpace(rows[i].Text()) == label) {
      return std::string(text::TrimSpace(rows[i + 1].Text()));
    }
  }
  std::string shown = "keine technischen Daten auf der Seite";
  if (place < rows.size()) {
    shown = fmt::format("an seiner Stelle steht '{}'", text::TrimSpace(rows[place].Text()));
  } else if (!rows.empty()) {
    shown = fmt::format("die technischen Daten haben nur {} Zeilen", rows.size() / 2);
  }
  not_read.push_back({std::string(field), std::move(shown)});
  return std::nullopt;
}

// The text of the selector, or nothing when no element matches it.
std::optional<std::string> ElementText(const html::Element& page, const html::Selector& selector,
                                       std::string_view field, std::vector<NotRead>& not_read) {
  if (page.Select(selector).empty()) {
    not_read.push_back({std::string(field), "nicht auf der Seite"});
    return std::nullopt;
  }
  return page.ChildText(selector);
}

// The attribute of the selector's first element, or nothing when no element has it.
std::optional<std::string> ElementAttr(const html::Element& page, const html::Selector& selector,
                                       std::string_view name, std::string_view field,
                                       std::vector<NotRead>& not_read) {
  const std::vector<html::Element> found = page.Select(selector);
  if (found.empty()) {
    not_read.push_back({std::string(field), "nicht auf der Seite"});
    return std::nullopt;
  }
  if (found.front().Doc().Attr(found.front().Id(), name) == nullptr) {
    not_read.push_back({std::string(field), fmt::format("ohne Attribut '{}'", name)});
    return std::nullopt;
  }
  return page.ChildAttr(selector, name);
}

}  // namespace

bool NotReadField(const ArtikelAlltron& article, std::string_view field) {
  for (const NotRead& n : article.not_read) {
    if (n.field == field) return true;
  }
  return false;
}

ArtikelAlltron scrapeArticle(const html::Element& page, const std::vector<FullQueryUrls>& urls) {
  const PageSelectors& s = Selectors();
  ArtikelAlltron a;
  // The numbers stay as the page gives them, with the blank after the label: the ERP articles
  // of earlier imports carry it, and a different number would make a second article.
  a.Artikelnr = RemoveFirst(page.ChildText(s.artnr), "Artikel-Nr.:");
  std::vector<NotRead>& not_read = a.not_read;
  a.Artikelname = ElementText(page, s.name, "Name", not_read).value_or("");
  a.Herstellernr =
      RemoveFirst(ElementText(page, s.facturer, "Herstellernummer", not_read).value_or(""),
                  "Herstellernummer:");
  a.Bestand = ElementText(page, s.stock, "Bestand", not_read).value_or("");
  // Only an article on order shows the delivery: its absence is no change of the page.
  a.InBestellung = page.ChildText(s.on_order);
  a.PreisUVP = ElementAttr(page, s.uvp, "content", "UVP", not_read).value_or("");
  // The technical data are read by their rows' labels; the rows differ from one product group
  // to the next. Today's pages have the weight in the second row, the warranty in the fourth.
  const std::vector<html::Element> rows = FactRows(page);
  a.Gewicht = std::string(text::TrimSpace(
      RemoveFirst(LabelledFact(rows, kWeightLabel, 2, "Gewicht", not_read).value_or(""), "kg")));
  a.Kurzbeschreibung = ElementText(page, s.desc, "Kurzbeschreibung", not_read).value_or("");
  a.Herstellergarantie =
      LabelledFact(rows, kWarrantyLabel, 6, "Herstellergarantie", not_read).value_or("");
  for (char& c : a.Herstellergarantie) {
    if (c == '\t') c = ' ';
  }
  a.Einkaufspreis = ElementAttr(page, s.price, "content", "Einkaufspreis", not_read).value_or("");
  a.Menge = getAmountFromFullQueryStruct(a.Artikelnr, urls);
  return a;
}

std::vector<Shoppingcart> scrapeCartRows(const html::Element& body) {
  const PageSelectors& s = Selectors();
  std::vector<Shoppingcart> rows;
  for (const html::Element& row : body.Select(s.row)) {
    Shoppingcart line;
    line.Artikelnr = row.ChildText(s.row_number);
    line.Name = row.ChildText(s.row_name);
    line.Link = row.ChildAttr(s.row_name, "href");
    line.Amount = row.ChildAttr(s.row_amount, "value");
    rows.push_back(std::move(line));
  }
  return rows;
}

void warningNoUserPass() {
  Out() << text::TagWarning()
        << "Es wurde kein Benutzername / Passwort für Alltron in der Konfiguration "
           "hinterlegt.\nDadurch können nur Basisinformationen importiert werden.\n \n";
}

std::string PageProblem(const scrape::Outcome& outcome) {
  if (outcome.cut_short) return std::string(kNotSentAfterCtrlC);
  if (outcome.refused != 0) return ThrottledText(outcome.refused);
  switch (outcome.failure) {
    case http::Failure::kNone:
      break;
    case http::Failure::kTimeout:
      return "zu langsam (keine Antwort in 10 Sekunden)";
    default:
      return "nicht erreichbar";
  }
  if (outcome.status >= 203) return fmt::format("Status {}", outcome.status);
  if (!outcome.parsed) return "keine HTML-Seite";
  return {};
}

std::string ThrottledText(long status) {
  return fmt::format("Alltron hat zu viele Anfragen abgewiesen ({})", status);
}

namespace {

// Reads the login page through the session: its CSRF token, or why there is none.
Result<std::string> ReadLoginToken(ShopSession& session, const std::string& login_page) {
  // The handlers stay registered on the session, so they must not refer to this frame.
  auto token = std::make_shared<Guarded<std::string>>();
  auto page = std::make_shared<Guarded<std::string>>();
  Error err = session.OnHTML("#login > div:nth-child(4) ", [token](const html::Element& e) {
    std::string value = e.ChildAttr(Selectors().hidden_input, "value");
    std::lock_guard lock(token->mutex);
    token->value = std::move(value);  // with several containers the last one wins
  });
  if (!err) {
    err = session.OnDone([page](const scrape::Outcome& outcome) {
      std::string problem = PageProblem(outcome);
      std::lock_guard lock(page->mutex);
      page->value = std::move(problem);
    });
  }
  if (!err) err = session.Visit(login_page);
  if (err) return {std::string(), std::move(err)};
  session.Wait();
  std::string csrf;
  {
    std::lock_guard lock(token->mutex);
    csrf = token->value;
  }
  if (csrf.empty()) {
    std::lock_guard lock(page->mutex);
    return {csrf, Error(page->value.empty()
                            ? "Auf der Anmeldeseite wurde kein CSRF-Token gefunden; die Seiten "
                              "des Shops haben sich vielleicht geändert."
                            : fmt::format("Anmeldeseite {}: {}.", login_page, page->value))};
  }
  return {csrf, Error()};
}

// Posts the login form through a clone of the session; why the shop did not take it, or no
// error. The answer to the form, its redirects followed: a shop that did not take the login
// shows the login form (the form with the password field) once more.
Error PostLogin(const ShopSession& session, std::string_view shop_base_url,
                const scrape::Form& form) {
  struct PostResult {
    std::string problem;
    bool form_again = false;
  };
  auto result = std::make_shared<Guarded<PostResult>>();
  ShopSession poster = session.Clone();
  Error err = poster.OnDone([result](const scrape::Outcome& outcome) {
    PostResult r;
    if (outcome.failure != http::Failure::kNone || outcome.refused != 0 || outcome.cut_short) {
      r.problem = PageProblem(outcome);
    } else if (outcome.status >= 300) {
      r.problem = fmt::format("Status {}", outcome.status);
    } else if (outcome.document) {
      const html::Document& doc = *outcome.document;
      r.form_again = !doc.Select(doc.Root(), Selectors().password_field).empty();
    }
    std::lock_guard lock(result->mutex);
    result->value = std::move(r);
  });
  if (!err) err = poster.Post(std::string(shop_base_url) + "/action/account/login", form);
  if (err) return err;
  poster.Wait();
  std::lock_guard lock(result->mutex);
  if (!result->value.problem.empty()) {
    return Errorf("Das Anmeldeformular wurde nicht angenommen ({}).", result->value.problem);
  }
  if (result->value.form_again) {
    return Error(
        "Der Shop zeigt wieder das Anmeldeformular; Benutzername oder Passwort stimmen wohl "
        "nicht.");
  }
  return Error();
}

}  // namespace

LoginResult AlltronLogin(std::string_view shop_base_url, const std::string& user,
                         const std::string& password) {
  ShopSession session = ShopSession::New();
  if (user.empty() || password.empty()) {
    warningNoUserPass();
    session.Wait();
    return {session, std::string(), Error()};
  }
  const auto failed = [&user](const Error& why) {
    return Errorf("Der Benutzer '{}' konnte nicht in Alltron eingeloggt werden: {}", user,
                  why.Text());
  };
  // The shop refuses a login without its token: without one nothing is posted.
  auto [csrf, token_err] = ReadLoginToken(session, std::string(shop_base_url) + "/anmelden");
  if (token_err) return {ShopSession(), csrf, failed(token_err)};
  const scrape::Form form{{"email", user}, {"password", password}, {"csrf", csrf}};
  if (Error refused = PostLogin(session, shop_base_url, form)) {
    return {ShopSession(), csrf, failed(refused)};
  }
  Out() << text::TagLogin()
        << fmt::format("Der Benutzer '{}' wurde in Alltron eingeloggt.\n", user);
  return {session, csrf, Error()};
}

Error AlltronLogout(std::string_view shop_base_url, const std::string& user,
                    const std::string& password, const std::string& csrf,
                    const ShopSession& session) {
  ShopSession copy = session.Clone();
  if (user.empty() || password.empty()) {
    copy.Wait();
    return Error();
  }
  // The logout is done only when the shop took it: an answer that refused it, or none, leaves
  // the session logged in at the shop.
  auto refused = std::make_shared<Guarded<std::string>>();
  Error err = copy.OnDone([refused](const scrape::Outcome& outcome) {
    std::string problem;
    if (outcome.failure != http::Failure::kNone || outcome.refused != 0 || outcome.cut_short) {
      problem = PageProblem(outcome);
    } else if (outcome.status >= 300) {
      problem = fmt::format("Status {}", outcome.status);
    }
    std::lock_guard lock(refused->mutex);
    refused->value = std::move(problem);
  });
  const scrape::Form form{{"logout", "Abmelden"}, {"csrf", csrf}};
  if (!err) err = copy.Post(std::string(shop_base_url) + "/action/account/logout", form);
  if (err) return err;
  copy.Wait();
  std::string problem;
  {
    std::lock_guard lock(refused->mutex);
    problem = refused->value;
  }
  if (!problem.empty()) {
    Out() << text::TagWarning()
          << fmt::format("Der Benutzer '{}' konnte nicht aus Alltron ausgeloggt werden: {}.\n",
                         user, problem);
    return Error(fmt::format("Alltron-Abmeldung: {}", problem));
  }
  Out() << text::TagLogout()
        << fmt::format("Der Benutzer '{}' wurde aus Alltron ausgeloggt.\n", user);
  return Error();
}

std::vector<ArtikelAlltron> GetArticleFull(const ShopSession& session,
                                           const std::vector<FullQueryUrls>& urls) {
  return ReadArticlePages(session, urls).articles;
}

double getAmountFromFullQueryStruct(std::string_view number,
                                    const std::vector<FullQueryUrls>& urls) {
  // The page's number keeps the blank that follows its label ("Artikel-Nr.: 1012345"), the
  // cart and the suggestions give it without: the numbers are compared without the white
  // space around them.
  const std::string_view wanted = text::TrimSpace(number);
  for (const FullQueryUrls& entry : urls) {
    if (text::TrimSpace(entry.Artikelnr) == wanted) return entry.Amount;
  }
  return 1;
}

std::vector<ArtikelAlltron> GetArtikelAlltronFromSuggestions(
    std::string_view shop_base_url,
    const std::vector<searchsuggestion::SearchSuggestionAlltron>& suggestions,
    const ShopSession& session, const std::string& /*csrf*/, const std::string& /*user*/,
    const std::string& /*password*/) {
  return GetArticleFull(session, SuggestionUrls(shop_base_url, suggestions));
}

std::vector<FullQueryUrls> SuggestionUrls(
    std::string_view shop_base_url,
    const std::vector<searchsuggestion::SearchSuggestionAlltron>& suggestions) {
  std::vector<FullQueryUrls> urls;
  urls.reserve(suggestions.size());
  for (const auto& s : suggestions) {
    urls.push_back(FullQueryUrls{s.ArticleId, std::string(shop_base_url) + s.Link, s.Amount});
  }
  return urls;
}

CartPage GetShoppingCart(std::string_view shop_base_url, const ShopSession& session,
                         const std::string& csrf, const std::string& /*user*/,
                         const std::string& /*password*/) {
  auto rows = std::make_shared<Guarded<std::vector<Shoppingcart>>>();
  ShopSession copy = session.Clone();
  Error err = copy.Limit(scrape::LimitRule{kShopHostGlob, kShopParallelism});
  if (!err) {
    err = copy.OnHTML(kCartBodySelector, [rows](const html::Element& body) {
      std::vector<Shoppingcart> lines = scrapeCartRows(body);
      std::lock_guard lock(rows->mutex);
      for (Shoppingcart& line : lines) rows->value.push_back(std::move(line));
    });
  }
  const std::string address = std::string(shop_base_url) + "/warenkorb/uebersicht";
  PrintProgress(address);
  if (!err) err = copy.Visit(address);
  // The session refuses only when it is the unusable one, or when this session read the
  // cart before: a page is read once per session, without a word. Either way the cart
  // has no rows.
  if (!err) copy.Wait();
  std::lock_guard lock(rows->mutex);
  return {rows->value, csrf, session};
}

}  // namespace orvandel::alltron
