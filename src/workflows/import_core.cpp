#include "workflows/import_core.h"

#include <algorithm>
#include <utility>

#include "workflows/held_number.h"

namespace orvandel::workflows {

namespace {

std::string Reason(const Error& err, int status) {
  return err ? err.Text() : "Status " + std::to_string(status);
}

// A write that did not succeed: failed, or, when it went out and got no answer, maybe done.
void NotWritten(ArticleWrite& w) {
  w.step = w.written.error.unanswered() ? ArticleStep::kMaybe : ArticleStep::kFailed;
  w.reason = Reason(w.written.error, w.written.status);
}

// A held article: overwritten whole, or, with compare, updated where it differs.
void Update(const erprest::Client& client, const ImportRules& rules,
            std::vector<std::string> members, const proffix::StoredArtikel& stored, bool keep_held,
            ArticleWrite& w) {
  if (rules.compare) {
    std::vector<std::string> compared = members;
    std::erase(compared, "ArtikelNr");
    auto [changes, unreadable] = proffix::ArticleChanges(stored.body, w.mapped, compared);
    if (unreadable) {
      w.reason = unreadable.Text();
      return;
    }
    w.changes = std::move(changes);
    if (rules.max_price_change > 0) {
      // A held-back price goes back as the ERP holds it, like a member not written.
      PriceCheck check = HoldBackPriceJumps(w.changes, rules.max_price_change);
      w.changes = std::move(check.written);
      w.held_back = std::move(check.held_back);
      for (const auto& held : w.held_back) std::erase(members, held.field);
    }
    if (w.changes.empty()) {
      w.step = ArticleStep::kUnchanged;
      return;
    }
    if (rules.dry_run) {
      w.step = ArticleStep::kChanges;
      return;
    }
  }
  // Read whole (with compare, or for a page that did not show a field the article writes):
  // what the update does not change goes back as the ERP holds it, so an ERP that resets the
  // members a body leaves out loses none.
  w.written = rules.compare || keep_held
                  ? proffix::UpdateArtikelKeeping(client, w.mapped, members, stored.body)
                  : proffix::UpdateArtikelMembers(client, w.mapped, members);
  if (!w.written.error && w.written.status == 204) {
    w.step = ArticleStep::kUpdated;
  } else {
    NotWritten(w);
  }
}

// An article the ERP did not answer for with its members: created whole.
void Create(const erprest::Client& client, const ImportRules& rules,
            const proffix::StoredArtikel& stored, ArticleWrite& w) {
  if (rules.dry_run) {
    if (stored.status == 404) {
      w.step = ArticleStep::kNew;
    } else {
      w.reason = Reason(stored.error, stored.status);
    }
    return;
  }
  w.written = proffix::CreateArtikel(client, w.mapped);
  if (!w.written.error && w.written.status == 201) {
    w.step = ArticleStep::kCreated;
  } else {
    NotWritten(w);
  }
}

}  // namespace

void WriteArticles(const erprest::Client& client,
                   const std::vector<alltron::ArtikelAlltron>& articles, const ImportRules& rules,
                   const std::function<void(const ArticleWrite&)>& done) {
  const auto stopped = [&] { return rules.stop && rules.stop(); };
  for (const auto& article : articles) {
    if (stopped()) break;
    ArticleWrite w;
    w.mapped = proffix::CastAlltronArtikel(article);
    // The members an update writes (without a compare all it has; see proffix::UpdatedMembers).
    std::vector<std::string> members = proffix::UpdatedMembers(w.mapped, rules.fields);
    // A short description not on the page is no text to cut the lines from: the ERP keeps
    // the lines it holds.
    if (alltron::NotReadField(article, "Kurzbeschreibung")) {
      std::erase_if(members, [](const std::string& m) {
        return std::find(proffix::kDescriptionLines.begin(), proffix::kDescriptionLines.end(), m) !=
               proffix::kDescriptionLines.end();
      });
    }
    // A field the page did not show is left out of the update; so that an ERP that resets
    // what a body leaves out keeps it all the same, the article is then read whole.
    const bool keep_held = alltron::NotReadField(article, "Kurzbeschreibung") ||
                           alltron::NotReadField(article, "Gewicht");
    // Without a compare only the answer's status counts, so few members are read; with it
    // every member is, so that an update can send back those it does not change.
    const std::vector<std::string>& read =
        rules.compare || keep_held ? proffix::ArticleMembers() : proffix::kExistenceMembers;
    const HeldArticle found =
        rules.find_without_blanks
            ? ReadHeldArticle(client, w.mapped.ArtikelNr, read)
            : HeldArticle{proffix::ReadArtikel(client, w.mapped.ArtikelNr, read),
                          w.mapped.ArtikelNr};
    const proffix::StoredArtikel& stored = found.stored;
    // A check that ended with the stop tells nothing; nothing is written after it.
    if (stopped()) break;
    w.held = stored.status == 200;
    if (w.held && found.number != w.mapped.ArtikelNr) {
      w.held_as = found.number;
      w.mapped.ArtikelNr = found.number;
    }
    if (found.unsure) {
      w.reason = "PROFFIX sagt nicht, ob es den Artikel unter '" + found.number +
                 "' führt: " + Reason(stored.error, stored.status);
    } else if (w.held) {
      Update(client, rules, members, stored, keep_held, w);
    } else if (rules.update_only) {
      w.reason = stored.status == 404 ? "nicht mehr in PROFFIX; nicht neu erstellt"
                                      : Reason(stored.error, stored.status);
    } else {
      Create(client, rules, stored, w);
    }
    done(w);
  }
}

}  // namespace orvandel::workflows
