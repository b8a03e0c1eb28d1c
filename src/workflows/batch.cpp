/*
 * Turns article numbers into shop records and shop articles into per-article results for a run
 * without prompts. ResolveNumbers comes first: it asks the shop for each wanted number and splits
 * the answers into records and not-found results. ImportArticles takes articles already read from
 * their pages, hands them to the shared import core and translates each reported step into an
 * ArticleResult. The two share no state; in each, results follow the order of the input, and
 * OutcomeWord supplies the German word for an outcome.
 */
#include "workflows/batch.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>

#include "base/text.h"
#include "workflows/import_core.h"

namespace orvandel::batch {

// The switch has no default, so a compiler that checks enum switches can point out a newly added
// Outcome without a word here. The empty text after it is reached only by a value that is none of
// the enumerators.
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
    case Outcome::kIncomplete:
      return "unvollständig exportiert";
    case Outcome::kPositioned:
      return "übernommen";
    case Outcome::kPlanned:
      return "vorgesehen";
    case Outcome::kMaybe:
      return "vielleicht";
    case Outcome::kHeldBack:
      return "Preis zurückgehalten";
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
    // Stays empty when the request succeeded but no suggestion had the wanted number; together
    // with an absent error that means "not found".
    std::optional<searchsuggestion::SearchSuggestionAlltron> found;
    Error error;
  };
  // One slot per wanted number, sized before any thread starts. Each index is handed out once, so
  // workers write to different slots and need no lock; a number wanted twice gets two slots and
  // two records.
  std::vector<Slot> slots(wanted.size());
  std::atomic<std::size_t> next{0};
  std::mutex progress_mutex;
  std::size_t done = 0;
  const auto work = [&] {
    // Fetching and advancing the counter is one atomic step, so no two workers get the same index.
    // With three numbers, the worker that draws 3 stops.
    for (std::size_t i = next++; i < wanted.size(); i = next++) {
      auto [suggestions, err] =
          searchsuggestion::SearchSuggestionOrStatus(clients, shop_base_url, wanted[i].number);
      slots[i].error = err;
      for (auto& s : suggestions) {
        // Suggestions can include other products, so only an exact match of the number counts, and
        // the first one ends the search.
        if (s.ArticleId != wanted[i].number) continue;
        s.Amount = wanted[i].quantity;
        slots[i].found = std::move(s);
        break;
      }
      if (progress) {
        // The lock guards done and also keeps progress calls from overlapping. The callback may
        // run on a worker thread, and a slow one holds up the other workers.
        std::lock_guard lock(progress_mutex);
        progress(++done, wanted.size());
      }
    }
  };
  {
    // The jthreads join when this block ends, also on an exception. The slots are read only after
    // that, so the block must close before the loop below.
    std::vector<std::jthread> workers;
    const std::size_t count =
        std::min<std::size_t>(wanted.size(), static_cast<std::size_t>(alltron::kShopParallelism));
    try {
      // Starts at 1 because the calling thread is a worker too: for two numbers at most one extra
      // thread is started, for an empty list none.
      for (std::size_t w = 1; w < count; ++w) workers.emplace_back(work);
    } catch (const std::system_error&) {
      // No more threads to be had: those started and this one ask all the same.
    }
    work();
  }
  Resolved resolved;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    // Goes by the order asked for, not by time: if the second and fifth requests fail, the
    // second's error is returned, with what was gathered from the first. The requests have all
    // been finished by then.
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

namespace {

// The fields a write carries: a new article is created whole (all the members but the
// number), a held one gets the members that differ.
std::vector<std::string> WrittenFields(const workflows::ArticleWrite& w) {
  std::vector<std::string> fields;
  if (w.held) {
    for (const auto& c : w.changes) fields.push_back(c.field);
  } else {
    fields = proffix::WrittenMembers(w.mapped, {});
    std::erase(fields, "ArtikelNr");
  }
  return fields;
}

}  // namespace

std::vector<ArticleResult> ImportArticles(const erprest::Client& client,
                                          const std::vector<alltron::ArtikelAlltron>& articles,
                                          const std::vector<std::string>& fields, bool dry_run,
                                          const Progress& progress,
                                          const std::function<bool()>& stop, bool update_only,
                                          int max_price_change) {
  std::vector<ArticleResult> results;
  results.reserve(articles.size());
  const workflows::ImportRules rules{.compare = true,
                                     .fields = fields,
                                     .dry_run = dry_run,
                                     .update_only = update_only,
                                     .stop = stop,
                                     .max_price_change = max_price_change,
                                     .find_without_blanks = true};
  // The callback finds its article by results.size(), so it relies on being called once per
  // article, in order, and on adding exactly one result each time. An early return without
  // push_back would shift all later results to the wrong article.
  workflows::WriteArticles(client, articles, rules, [&](const workflows::ArticleWrite& w) {
    ArticleResult r;
    r.number = articles[results.size()].Artikelnr;
    switch (w.step) {
      case workflows::ArticleStep::kCreated:
      case workflows::ArticleStep::kNew:
        r.outcome = w.step == workflows::ArticleStep::kCreated ? Outcome::kCreated : Outcome::kNew;
        r.fields = WrittenFields(w);
        break;
      case workflows::ArticleStep::kUpdated:
      case workflows::ArticleStep::kChanges:
        r.outcome =
            w.step == workflows::ArticleStep::kUpdated ? Outcome::kUpdated : Outcome::kChanges;
        r.fields = WrittenFields(w);
        // Old and new values are passed on only in a dry run; after a real update the result
        // carries just the field names.
        if (dry_run) r.changes = w.changes;
        break;
      case workflows::ArticleStep::kUnchanged:
        r.outcome = Outcome::kUnchanged;
        break;
      case workflows::ArticleStep::kMaybe:
        // The fields the write carried, which the ERP may or may not hold now.
        r.outcome = Outcome::kMaybe;
        r.fields = WrittenFields(w);
        r.message = MaybeMessage(w.held, w.reason);
        break;
      case workflows::ArticleStep::kFailed:
        // Replaces the whole result, so held_as and unread are filled in after the switch; set
        // earlier, they would be lost for failed articles.
        r = Failed(std::move(r.number), w.reason);
        break;
    }
    // Overrides the outcome even of an unchanged article, since a withheld price needs attention.
    // Failed and maybe keep theirs, because their message holds the reason and would be
    // overwritten here.
    if (!w.held_back.empty() && r.outcome != Outcome::kFailed && r.outcome != Outcome::kMaybe) {
      r.outcome = Outcome::kHeldBack;
      std::vector<std::string> held;
      for (const auto& h : w.held_back) {
        held.push_back(workflows::HeldBackText(h, max_price_change));
        r.held_back.push_back({h.field, h.before, h.after});
      }
      r.message = text::Join(held, "; ");
    }
    r.held_as = w.held_as;
    r.unread = alltron::UnreadParts(articles[results.size()]);
    // The article lookups above need the size before this line; the progress call below needs it
    // after, when it equals the number of articles done.
    results.push_back(std::move(r));
    if (progress) progress(results.size(), articles.size());
  });
  return results;
}

std::string MaybeMessage(bool update, std::string_view reason) {
  return fmt::format(
      "vielleicht {}, vielleicht nicht: PROFFIX hat nicht geantwortet ({}). Bitte in PROFFIX "
      "nachsehen, bevor Sie den Befehl noch einmal ausführen",
      update ? "aktualisiert" : "erstellt", reason);
}

ArticleResult Failed(std::string number, std::string message) {
  ArticleResult r;
  r.number = std::move(number);
  r.outcome = Outcome::kFailed;
  r.message = std::move(message);
  return r;
}

}  // namespace orvandel::batch
