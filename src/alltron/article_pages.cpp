// The account of an article page read: which pages gave an article, which did not and why,
// and which articles are too incomplete to be written.
#include <fmt/format.h>

#include <memory>
#include <mutex>

#include "alltron/alltron.h"
#include "base/console.h"
#include "base/text.h"

namespace orvandel::alltron {

namespace {

const html::Selector& PagePart() {
  // Initialised once on first use; the language makes that safe even when several fetching threads
  // arrive here together.
  static const html::Selector selector = html::MustCompile(kArticlePageSelector);
  return selector;
}

// The number known for a page before it was read.
std::string KnownNumber(std::string_view link, const std::vector<FullQueryUrls>& urls) {
  // The address must match exactly. With duplicates the first entry counts, and an unknown address
  // gives an empty number.
  for (const FullQueryUrls& entry : urls) {
    if (entry.Link == link) return entry.Artikelnr;
  }
  return {};
}

}  // namespace

ArticlePages ArticlesOfPage(const scrape::Outcome& outcome,
                            const std::vector<FullQueryUrls>& urls) {
  ArticlePages found;
  if (outcome.document) {
    const html::Document& doc = *outcome.document;
    for (const html::NodeId id : doc.Select(doc.Root(), PagePart())) {
      ArtikelAlltron article = scrapeArticle(html::Element(doc, id), urls);
      if (article.Artikelnr.empty()) continue;
      found.articles.push_back(std::move(article));
      found.links.push_back(outcome.url);
    }
  }
  if (found.articles.empty()) {
    const std::string problem = PageProblem(outcome);
    found.failures.push_back({outcome.url, KnownNumber(outcome.url, urls),
                              problem.empty() ? "keine Artikelnummer gefunden" : problem,
                              problem.empty(), false});
  }
  return found;
}

ArticlePages ReadArticlePages(const ShopSession& session, const std::vector<FullQueryUrls>& urls) {
  struct Shared {
    std::mutex mutex;
    ArticlePages pages;
  };
  auto shared = std::make_shared<Shared>();
  ShopSession copy = session.Clone();
  // Both fail only on the unusable session, on which each Visit below fails with the same
  // error and names its page as not reachable.
  (void)copy.Limit(scrape::LimitRule{kShopHostGlob, kShopParallelism});
  (void)copy.OnDone([shared, urls](const scrape::Outcome& outcome) {
    ArticlePages found = ArticlesOfPage(outcome, urls);
    std::lock_guard lock(shared->mutex);
    ArticlePages& pages = shared->pages;
    for (std::size_t i = 0; i < found.articles.size(); ++i) {
      pages.articles.push_back(std::move(found.articles[i]));
      pages.links.push_back(std::move(found.links[i]));
    }
    for (PageFailure& f : found.failures) pages.failures.push_back(std::move(f));
  });
  for (const FullQueryUrls& entry : urls) {
    if (entry.Link.empty()) continue;
    console::Current().Out() << text::TagProgress()
                             << fmt::format("Rufe Daten von {} ab...\n", entry.Link);
    // An address read before through this session is read once only, without a word.
    if (copy.WasFetched(entry.Link)) continue;
    if (Error err = copy.Visit(entry.Link)) {
      if (copy.WasFetched(entry.Link)) continue;  // a duplicate started meanwhile
      std::lock_guard lock(shared->mutex);
      shared->pages.failures.push_back(
          {entry.Link, entry.Artikelnr, "nicht erreichbar (" + err.Text() + ")", false, false});
    }
  }
  copy.Wait();
  std::lock_guard lock(shared->mutex);
  return std::move(shared->pages);
}

// Trace of "1'499.00": the first digit run stops at index 1, the apostrophe is not a point, and 1
// differs from the length 8, so it is refused. "", ".5" and "1499." fail too, because each digit
// run needs at least one digit.
bool IsPlainDecimal(std::string_view text) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i > start;
  };
  if (!digits()) return false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  return i == text.size();
}

namespace {

// The fields whose absence MissingParts names as missing: without them the article is not
// written at all.
bool Essential(std::string_view field) {
  return field == "Name" || field == "UVP" || field == "Einkaufspreis";
}

// The problems that keep the article from being written: the name, the prices missing or not
// in their shape, and a weight that is no plain decimal.
std::vector<std::string> Blocking(const ArtikelAlltron& article, bool logged_in) {
  std::vector<std::string> parts;
  if (article.Artikelname.empty()) parts.emplace_back("Name fehlt");
  const auto price = [&](std::string_view name, const std::string& value, bool needed) {
    if (value.empty()) {
      if (needed) parts.push_back(fmt::format("{} fehlt", name));
    } else if (!IsPlainDecimal(value)) {
      parts.push_back(fmt::format("{} ist keine Dezimalzahl ('{}')", name, value));
    }
  };
  price("Einkaufspreis", article.Einkaufspreis, logged_in);
  price("UVP", article.PreisUVP, true);
  price("Gewicht", article.Gewicht, false);
  return parts;
}

}  // namespace

std::vector<std::string> UnreadParts(const ArtikelAlltron& article) {
  std::vector<std::string> parts;
  for (const NotRead& n : article.not_read) {
    if (!Essential(n.field))
      parts.push_back(fmt::format("{} nicht gelesen ({})", n.field, n.shown));
  }
  return parts;
}

std::vector<std::string> MissingParts(const ArtikelAlltron& article, bool logged_in) {
  std::vector<std::string> parts = Blocking(article, logged_in);
  for (std::string& part : UnreadParts(article)) parts.push_back(std::move(part));
  return parts;
}

ArticlePages KeepComplete(ArticlePages pages, bool logged_in) {
  ArticlePages kept;
  kept.failures = std::move(pages.failures);
  for (std::size_t i = 0; i < pages.articles.size(); ++i) {
    ArtikelAlltron& article = pages.articles[i];
    // A field not read alone keeps only itself from being written; the article goes on.
    if (Blocking(article, logged_in).empty()) {
      kept.articles.push_back(std::move(article));
      kept.links.push_back(std::move(pages.links[i]));
      continue;
    }
    std::string reason;
    bool not_found = !UnreadParts(article).empty();
    for (const std::string& m : MissingParts(article, logged_in)) {
      if (!reason.empty()) reason += ", ";
      reason += m;
      not_found = not_found || m.ends_with(" fehlt");
    }
    kept.failures.push_back({pages.links[i], article.Artikelnr, reason, not_found, true});
  }
  return kept;
}

void SeenAsGuest(ArticlePages& pages, bool logged_in) {
  if (logged_in) return;
  for (ArtikelAlltron& article : pages.articles) {
    std::erase_if(article.not_read, [](const NotRead& n) { return n.field == "Einkaufspreis"; });
  }
}

ArticlePages KeepAskedFor(ArticlePages pages, const std::vector<FullQueryUrls>& urls) {
  ArticlePages kept;
  kept.failures = std::move(pages.failures);
  for (std::size_t i = 0; i < pages.articles.size(); ++i) {
    ArtikelAlltron& article = pages.articles[i];
    const std::string asked = KnownNumber(pages.links[i], urls);
    const std::string_view shown = text::TrimSpace(article.Artikelnr);
    if (asked.empty() || text::TrimSpace(asked) == shown) {
      kept.articles.push_back(std::move(article));
      kept.links.push_back(std::move(pages.links[i]));
      continue;
    }
    // Nothing is written, under neither number: the line names what the page shows, as a
    // successor would be named.
    kept.failures.push_back(
        {pages.links[i], asked,
         fmt::format("die Seite zeigt einen anderen Artikel: {} '{}' (vielleicht ein Nachfolger)",
                     shown, article.Artikelname),
         false, true});
  }
  return kept;
}

void PrintPageFailures(const std::vector<PageFailure>& failures) {
  std::ostream& out = console::Current().Out();
  for (const PageFailure& f : failures) {
    // The number is trimmed for display because the scraped one keeps the blank after its label.
    std::string line = f.incomplete ? fmt::format("Artikel {} ({}) wird nicht übernommen: {}.",
                                                  text::TrimSpace(f.artikelnr), f.link, f.reason)
                                    : fmt::format("Kein Artikel von {}: {}.", f.link, f.reason);
    if (f.page_changed) line += " Die Seiten des Shops haben sich vielleicht geändert.";
    out << text::TagX() << line << "\n";
  }
  out << std::flush;
}

}  // namespace orvandel::alltron
