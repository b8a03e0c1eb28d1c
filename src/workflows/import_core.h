// The import core both the menu and the command line write articles with: per article the
// ERP is asked whether it holds the number, then the article is created or updated. Each
// caller logs in, prints and counts on its own; the core only tells what it did.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "alltron/alltron.h"
#include "base/error.h"
#include "erprest/client.h"
#include "proffix/article_mapping.h"
#include "proffix/records.h"
#include "workflows/price_guard.h"

namespace orvandel::workflows {

/// How the import treats the articles the ERP holds already.
struct ImportRules {
  /// Read the article first and update only when a member to be written differs, sending
  /// the other members back as read; without it a held article is overwritten whole.
  bool compare = false;
  /// With compare: only these members (and "ArtikelNr") are compared and updated; empty:
  /// all. A description line named here is cleared when the shop's text no longer fills it
  /// (see proffix::UpdatedMembers). A new article is always created whole.
  std::vector<std::string> fields;
  /// Nothing is written: the results say what a write would do.
  bool dry_run = false;
  /// Only articles the ERP holds are written; one it does not answer for with its members
  /// fails instead of being created (the articles came from the ERP's own list).
  bool update_only = false;
  /// Asked before each check and each write; once true no request is started, and the
  /// articles not done by then are left (done is not called for them). Empty: never.
  std::function<bool()> stop;
  /// With compare: a price change by more than this percentage of the ERP's price is held
  /// back (see HoldBackPriceJumps), the article's other members are written; 0: none.
  int max_price_change = 0;
  /// An article the ERP does not hold under the page's number is looked for without the
  /// blanks in front too, and written under the number the ERP holds (ReadHeldArticle).
  bool find_without_blanks = false;
};

/// What the import did with one article (kNew and kChanges only in a dry run). kMaybe: its
/// create or update went out and got no answer, so the ERP may hold it or not.
enum class ArticleStep { kCreated, kUpdated, kUnchanged, kNew, kChanges, kMaybe, kFailed };

/// One article done: the article as sent, what happened, the answer of its write and, with
/// compare, the members that differ.
struct ArticleWrite {
  proffix::Artikel mapped;
  ArticleStep step = ArticleStep::kFailed;
  /// The ERP held the number: a failure is one of the update (or of reading the stored
  /// members), else one of the create (or of the existence check in a dry run).
  bool held = false;
  proffix::WriteResult written;  ///< status 0 when nothing was written
  std::vector<proffix::FieldChange> changes;
  std::string reason;  ///< why it failed: the error's text, or "Status N"
  /// The price changes not written (the other changes are in changes).
  std::vector<HeldBackPrice> held_back;
  /// The number the ERP holds the article by when it is not the page's (mapped has it).
  std::string held_as;
};

/// Writes the articles through the logged-in client, in the order given, and hands each one
/// done to done. Only an article the ERP answers for with status 200 is updated; every other
/// answer, none included, sends it as new: the ERP refuses a second article with the same
/// number, so an unanswered check never makes a double, and an article that is missing is
/// not left out. A dry run sends nothing and so cannot ask the ERP: there an unanswered
/// check fails the article.
void WriteArticles(const erprest::Client& client,
                   const std::vector<alltron::ArtikelAlltron>& articles, const ImportRules& rules,
                   const std::function<void(const ArticleWrite&)>& done);

}  // namespace orvandel::workflows
