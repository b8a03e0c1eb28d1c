#include "workflows/article_import.h"

#include <algorithm>
#include <functional>
#include <ostream>

#include <fmt/format.h>

#include "alltron/shop_run.h"
#include "base/console.h"
#include "base/text.h"
#include "configurator/record.h"
#include "proffix/document.h"
#include "proffix/lookups.h"
#include "term/prompt.h"
#include "workflows/article_search.h"
#include "workflows/import_core.h"
#include "workflows/pickers.h"

namespace orvandel::workflows {

namespace {

std::ostream& Out() { return console::Current().Out(); }

// Flushed line by line, so each status shows while the next request is still running. The caller
// supplies the line end.
void Print(const std::string& line) { Out() << line << std::flush; }

// The failure lines under the summary, and the pages to read again for them.
struct Failures {
  std::string lines;
  // Gets one entry for each line in lines, so an empty vector means that nothing failed.
  std::vector<std::string> links;
};

// Joins pages that gave no usable article, writes that failed and writes without an answer, in
// that order, into one list for the next round.
Failures Collect(const alltron::ArticlePages& pages, const ImportResult& result) {
  Failures f;
  const auto add = [&f](const std::string& name, const std::string& reason,
                        const std::string& link) {
    // The page gives the number with the blank after its label; the line names it without.
    f.lines += text::TagX() + std::string(text::TrimSpace(name)) + ": " + reason + "\n";
    f.links.push_back(link);
  };
  for (const auto& failure : pages.failures) {
    // A page may fail before its article number is known; its link then stands in as the name.
    add(failure.artikelnr.empty() ? failure.link : failure.artikelnr, failure.reason, failure.link);
  }
  // Articles whose write got no answer are offered again too: the import asks the ERP
  // first, so one it holds now is updated, never made twice.
  const auto add_written = [&](const std::vector<std::string>& numbers,
                               const std::vector<std::string>& reasons) {
    // numbers and reasons run in parallel. A number without a reason still gets its line, with
    // nothing after the colon.
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      std::string link;
      for (std::size_t j = 0; j < pages.articles.size(); ++j) {
        // pages.links runs parallel to pages.articles, so the index of the matching article is
        // also that of its page.
        if (pages.articles[j].Artikelnr == numbers[i]) link = pages.links[j];
      }
      add(numbers[i].empty() ? link : numbers[i], i < reasons.size() ? reasons[i] : std::string(),
          link);
    }
  };
  add_written(result.failed, result.failed_reasons);
  add_written(result.maybe, result.maybe_reasons);
  return f;
}

// Runs an import from one source: the shop session, the pages, the import core, the summary
// with a line per failure, and, as long as something failed and the user wants it, the same
// for the failed ones only.
void ImportFrom(std::string_view shop_base_url,
                const std::function<std::vector<alltron::FullQueryUrls>(const alltron::ShopLogin&)>&
                    entries_of) {
  const std::string password = configurator::GetAlltronPassword();
  const std::string user = configurator::GetAlltronUser();
  alltron::RunShopSession(shop_base_url, user, password, alltron::ShopLogout::kNo,
                          [&](const alltron::ShopLogin& login) {
                            // The source is asked once per session. Later rounds narrow this list
                            // and do not read the cart again.
                            std::vector<alltron::FullQueryUrls> entries = entries_of(login);
                            for (;;) {
                              const alltron::ArticlePages pages = ReadForWriting(login, entries);
                              const ImportResult result = CreateArticlesFromAlltron(pages.articles);
                              Print(ImportSummary(result));
                              const Failures failures = Collect(pages, result);
                              if (failures.links.empty()) return;
                              Print(failures.lines);
                              if (!AskTryAgain()) return;
                              // Narrows the entries of the round just done, not the first ones. If
                              // 2 of 10 entries fail, the second round reads 2 pages, and a third
                              // can only pick from those 2.
                              entries = OnlyThese(login, entries, failures.links);
                            }
                          });
}

}  // namespace

// Without a chosen source it returns before any shop session is opened.
void CreateJustArticles(std::string_view shop_base_url) {
  const std::optional<ArticleSource> source = MenuSource();
  if (!source) return;
  switch (*source) {
    case ArticleSource::kManualSelection:
      // Keeps the promise that CreateArticleSuggestions gets a selection with at least one
      // article. The list is not emptied after the import, so choosing this source again imports
      // the same articles once more.
      if (chosenArticles.empty()) {
        Print("Es wurde noch kein Artikel ausgewählt.\n");
        return;
      }
      CreateArticleSuggestions(shop_base_url, chosenArticles);
      return;
    case ArticleSource::kShoppingCart:
      CreateArticleShoppingCart(shop_base_url);
      return;
  }
}

void CreateArticleSuggestions(std::string_view shop_base_url,
                              const std::vector<SearchSuggestionAlltron>& selection) {
  // The login goes unused because the selected records already carry their links. The lambda holds
  // selection by reference, so it must be called before ImportFrom returns.
  ImportFrom(shop_base_url, [&](const alltron::ShopLogin&) {
    return alltron::SuggestionUrls(shop_base_url, selection);
  });
}

void CreateArticleShoppingCart(std::string_view shop_base_url) {
  // The cart can only be read with the login, which is why ImportFrom asks for the entries inside
  // the session and not before it.
  ImportFrom(shop_base_url, [&](const alltron::ShopLogin& login) {
    return alltron::SuggestionUrls(shop_base_url, CartRecords(shop_base_url, login));
  });
}

std::vector<SearchSuggestionAlltron> CartRecords(std::string_view shop_base_url,
                                                 const alltron::ShopLogin& login) {
  const std::vector<alltron::Shoppingcart> lines =
      alltron::GetShoppingCart(shop_base_url, login.session, login.csrf, login.user, login.password)
          .lines;
  std::vector<SearchSuggestionAlltron> records;
  records.reserve(lines.size());
  for (const auto& line : lines) {
    // Only the fields the cart line provides are filled; the image path and the price keep their
    // defaults.
    SearchSuggestionAlltron r;
    r.Name = line.Name;
    r.Link = line.Link;
    r.ArticleId = line.Artikelnr;
    r.Amount = CartAmount(line.Amount);
    records.push_back(std::move(r));
  }
  return records;
}

alltron::ArticlePages ReadForWriting(const alltron::ShopLogin& login,
                                     const std::vector<alltron::FullQueryUrls>& entries) {
  // KeepComplete gets the login state along with the pages. What it returns holds both the
  // articles to write and the failures that Collect reports after the import.
  alltron::ArticlePages pages =
      alltron::KeepComplete(alltron::ReadArticlePages(login.session, entries), login.logged_in);
  // Printed before the ERP login, so page failures appear above the status lines of the writes.
  alltron::PrintPageFailures(pages.failures);
  return pages;
}

bool AskTryAgain() {
  const auto [answer, err] = prompt::Confirm("Nur die fehlgeschlagenen Artikel erneut versuchen?");
  // An error from the prompt counts as no, as does any answer other than y or j in either case.
  return !err && (answer == "y" || answer == "Y" || answer == "j" || answer == "J");
}

// Filters the entries in their own order, so a link that appears twice in links does not double an
// entry. With entries A, B, C and links C, A the result is A, C.
std::vector<alltron::FullQueryUrls> OnlyThese(const alltron::ShopLogin& login,
                                              const std::vector<alltron::FullQueryUrls>& entries,
                                              const std::vector<std::string>& links) {
  std::vector<alltron::FullQueryUrls> again;
  for (const auto& entry : entries) {
    // The link must match character for character, so links has to hold the texts the entries were
    // made with.
    if (std::find(links.begin(), links.end(), entry.Link) == links.end()) continue;
    login.session.Forget(entry.Link);  // read once more, not refused as read before
    again.push_back(entry);
  }
  return again;
}

Result<std::vector<ArtikelAlltron>> GetAlltronFullArticle(
    std::string_view shop_base_url, const alltron::ShopSession& session, const std::string& token,
    const std::string& user, const std::string& password,
    const std::vector<SearchSuggestionAlltron>& records) {
  (void)token, (void)user, (void)password;
  // No records means an empty list and no error, without a page being read.
  if (records.empty()) return {};
  return {alltron::GetArticleFull(session, alltron::SuggestionUrls(shop_base_url, records)),
          Error()};
}

// Gives a positive number in every case. "0" is read but is not above zero, so it becomes 1, as
// does a text that is no number.
double CartAmount(std::string_view text) {
  const auto value = proffix::ReadDecimal(text::TrimSpace(text));
  return value && *value > 0 ? *value : 1;
}

Result<std::vector<ArtikelAlltron>> GetFullArticlesFromShoppingCart(
    std::string_view shop_base_url, const alltron::ShopSession& session, const std::string& token,
    const std::string& user, const std::string& password) {
  // The last field, the login state, is derived here from both credentials being present, not from
  // asking the session. CartRecords does not look at it.
  const alltron::ShopLogin login{session, token, user, password,
                                 !user.empty() && !password.empty()};
  return GetAlltronFullArticle(shop_base_url, session, token, user, password,
                               CartRecords(shop_base_url, login));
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

  // The menu overwrites every article the ERP holds without comparing first: "aktualisiert"
  // says what the ERP confirmed, also for an article that was already the same.
  std::size_t done = 0;
  WriteArticles(client, articles, ImportRules{}, [&](const ArticleWrite& w) {
    const std::string& name = w.mapped.Bezeichnung1;
    // The fields its page did not show were not written: the ERP keeps them as they are.
    const std::vector<std::string> unread = alltron::UnreadParts(articles[done++]);
    const auto tell_unread = [&] {
      if (unread.empty()) return;
      Print(text::TagX() + fmt::format("Artikel '{}': {}; in PROFFIX nicht geändert. Die Seiten "
                                       "des Shops haben sich vielleicht geändert.\n",
                                       name, text::Join(unread, ", ")));
    };
    if (w.step == ArticleStep::kUpdated) {
      Print(text::TagOK() + fmt::format("Artikel '{}' in PROFFIX aktualisiert. \n", name));
      tell_unread();
      result.updated.push_back(w.written.number);
    } else if (w.step == ArticleStep::kCreated) {
      Print(text::TagOK() + fmt::format("Artikel '{}' in PROFFIX erstellt. \n", name));
      tell_unread();
      result.created.push_back(w.written.number);
    } else {
      const char* what = w.held ? "Aktualisieren" : "Erstellen";
      Print(text::TagX() + fmt::format("Fehler beim {} des Artikels '{}' in PROFFIX: {} \n", what,
                                       name, w.written.error.Text()));
      if (w.step == ArticleStep::kMaybe) {
        // The write went out and no answer came: the ERP may hold it.
        const char* done = w.held ? "aktualisiert" : "erstellt";
        Print(text::TagX() +
              fmt::format("PROFFIX hat nicht geantwortet: Der Artikel '{}' wurde vielleicht {}, "
                          "vielleicht nicht. Bitte in PROFFIX nachsehen, bevor Sie ihn noch einmal "
                          "importieren.\n",
                          name, done));
        result.maybe.push_back(w.mapped.ArtikelNr);
        result.maybe_reasons.push_back(fmt::format(
            "vielleicht {} (PROFFIX hat nicht geantwortet: {})", done, w.written.error.Text()));
      } else {
        result.failed.push_back(w.mapped.ArtikelNr);
        result.failed_reasons.push_back(
            fmt::format("Fehler beim {} in PROFFIX: {}", what, w.written.error.Text()));
      }
    }
  });

  const auto [logout_status, logout_err] = client.Logout();
  if (!logout_err && logout_status == 204) {
    Print(text::TagLogout() + "Abgemeldet von der PROFFIX REST-API \n");
  } else {
    Print(text::TagX() +
          fmt::format("Fehler beim Abmelden an der PROFFIX REST-API {} \n", logout_err.Text()));
  }
  result.error = logout_err;
  return result;
}

// For 2 created, 1 updated and none failed the line reads "2 Artikel erstellt, 1 Artikel
// aktualisiert und 0 Artikel fehlgeschlagen."
std::string ImportSummary(const ImportResult& result) {
  std::string out;
  if (result.error) out += result.error.message();
  out += "\n\n\n";
  out += text::Colorize(text::kGreen, fmt::format("{} Artikel erstellt", result.created.size()));
  out += ", ";
  out +=
      text::Colorize(text::kYellow, fmt::format("{} Artikel aktualisiert", result.updated.size()));
  // "und" belongs before the last count. When the fourth count follows, a comma stands here and
  // "und" moves behind the failures.
  out += result.maybe.empty() ? " und " : ", ";
  out += text::Colorize(text::kRed, fmt::format("{} Artikel fehlgeschlagen", result.failed.size()));
  if (!result.maybe.empty()) {
    // Only a run with writes that got no answer names them.
    out += " und ";
    out += text::Colorize(text::kRed,
                          fmt::format("{} Artikel vielleicht geschrieben", result.maybe.size()));
  }
  out += ".\n";
  return out;
}

}  // namespace orvandel::workflows
