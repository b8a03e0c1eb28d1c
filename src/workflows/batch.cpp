#include "workflows/batch.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <tuple>
#include <utility>

#include "workflows/import_core.h"

namespace orvandel::batch {

std::string_view OutcomeWord(Outcome outcome) {
  switch (outcome) {
    case Outcome::kCreated:
      return "erstellt";
    case Outcome::kUpdated:
      return "aktualisiert";
    case Outcome::kUnchanged:
      return "unverändert";
    case Outcome::kNew:
      return "neu";
    case Outcome::kChanges:
      return "ändert";
    case Outcome::kExported:
      return "exportiert";
    case Outcome::kPositioned:
      return "übernommen";
    case Outcome::kPlanned:
      return "vorgesehen";
    case Outcome::kFailed:
      return "fehlgeschlagen";
    case Outcome::kNotFound:
      return "nicht gefunden";
    case Outcome::kNotInShop:
      return "nicht im Shop";
  }
  return "";
}

Result<Resolved> ResolveNumbers(searchsuggestion::Clients& clients, std::string_view shop_base_url,
                                const std::vector<Wanted>& wanted, const Progress& progress) {
  // The suggestions are asked as many at once as the shop allows for pages; each worker
  // takes the next number, and the results are put back into the order asked for.
  struct Slot {
    std::optional<searchsuggestion::SearchSuggestionAlltron> found;
    Error error;
  };
  std::vector<Slot> slots(wanted.size());
  std::atomic<std::size_t> next{0};
  std::mutex progress_mutex;
  std::size_t done = 0;
  const auto work = [&] {
    for (std::size_t i = next++; i < wanted.size(); i = next++) {
      auto [suggestions, err] =
          searchsuggestion::SearchSuggestionOrStatus(clients, shop_base_url, wanted[i].number);
      slots[i].error = err;
      for (auto& s : suggestions) {
        if (s.ArticleId != wanted[i].number) continue;
        s.Amount = wanted[i].quantity;
        slots[i].found = std::move(s);
        break;
      }
      if (progress) {
        std::lock_guard lock(progress_mutex);
        progress(++done, wanted.size());
      }
    }
  };
  {
    std::vector<std::jthread> workers;
    const std::size_t count =
        std::min<std::size_t>(wanted.size(), static_cast<std::size_t>(alltron::kShopParallelism));
    for (std::size_t w = 1; w < count; ++w) workers.emplace_back(work);
    work();
  }
  Resolved resolved;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (slots[i].error) return {std::move(resolved), slots[i].error};
    if (slots[i].found) {
      resolved.records.push_back(std::move(*slots[i].found));
    } else {
      ArticleResult r;
      r.number = wanted[i].number;
      r.outcome = Outcome::kNotFound;
      resolved.not_found.push_back(std::move(r));
    }
  }
  return {std::move(resolved), Error()};
}

std::vector<std::string> ArticleMemberNames() {
  return {"ArtikelNr",    "Bezeichnung1",    "Bezeichnung2",  "Bezeichnung3", "Bezeichnung4",
          "Bezeichnung5", "Verkaufspreis1",  "Steuercode1",   "Gewicht",      "ExterneNotizen",
          "EinheitLager", "EinheitRechnung", "Einkaufspreis", "Waehrung",     "Ertragskonto",
          "Steuercode",   "KeinBestand"};
}

std::vector<ArticleResult> ImportArticles(const erprest::Client& client,
                                          const std::vector<alltron::ArtikelAlltron>& articles,
                                          const std::vector<std::string>& fields, bool dry_run,
                                          const Progress& progress, bool update_only) {
  std::vector<ArticleResult> results;
  results.reserve(articles.size());
  const workflows::ImportRules rules{
      .compare = true, .fields = fields, .dry_run = dry_run, .update_only = update_only};
  workflows::WriteArticles(client, articles, rules, [&](const workflows::ArticleWrite& w) {
    ArticleResult r;
    r.number = articles[results.size()].Artikelnr;
    switch (w.step) {
      case workflows::ArticleStep::kCreated:
      case workflows::ArticleStep::kNew:
        // A new article is created whole: its fields are all the members but the number.
        r.outcome = w.step == workflows::ArticleStep::kCreated ? Outcome::kCreated : Outcome::kNew;
        r.fields = proffix::WrittenMembers(w.mapped, {});
        std::erase(r.fields, "ArtikelNr");
        break;
      case workflows::ArticleStep::kUpdated:
      case workflows::ArticleStep::kChanges:
        r.outcome =
            w.step == workflows::ArticleStep::kUpdated ? Outcome::kUpdated : Outcome::kChanges;
        for (const auto& c : w.changes) r.fields.push_back(c.field);
        if (dry_run) r.changes = w.changes;
        break;
      case workflows::ArticleStep::kUnchanged:
        r.outcome = Outcome::kUnchanged;
        break;
      case workflows::ArticleStep::kFailed:
        r = Failed(std::move(r.number), w.reason);
        break;
    }
    results.push_back(std::move(r));
    if (progress) progress(results.size(), articles.size());
  });
  return results;
}

ArticleResult Failed(std::string number, std::string message) {
  ArticleResult r;
  r.number = std::move(number);
  r.outcome = Outcome::kFailed;
  r.message = std::move(message);
  return r;
}

}  // namespace orvandel::batch
