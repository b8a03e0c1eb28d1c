// The non-interactive core of the import and the document for a list of article numbers:
// the numbers are found through the shop's search suggestions, their pages read, and the
// mapped articles compared with what the ERP stores before anything is written.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "alltron/alltron.h"
#include "base/error.h"
#include "erprest/client.h"
#include "proffix/article_mapping.h"
#include "proffix/records.h"
#include "searchsuggestion/searchsuggestion.h"

namespace orvandel::batch {

/// One article asked for: the shop's article number as given and the quantity wanted.
struct Wanted {
  std::string number;
  double quantity = 1;
  std::string held;  ///< the number as the ERP holds it, when it came from the ERP's list
};

/// What happened to one article: in the article master (created ... changes), in a CSV file
/// (exported; incomplete: with the cells of fields not read or not in their shape empty), in a
/// document (positioned, planned in a dry run), perhaps in the article master (maybe: its create or
/// update went out and got no answer), in part (held back: a price that jumped was not written, the
/// other fields were), or nothing (failed, not found; not in the shop: an ERP article the shop does
/// not sell, left alone).
enum class Outcome {
  kCreated,
  kUpdated,
  kUnchanged,
  kNew,
  kChanges,
  kExported,
  kIncomplete,
  kPositioned,
  kPlanned,
  kMaybe,
  kHeldBack,
  kFailed,
  kNotFound,
  kNotInShop
};

/// The report's word for an outcome ("erstellt", "nicht gefunden", ...).
std::string_view OutcomeWord(Outcome outcome);

/// One field an update would change, with the stored and the new value as a person reads them.
using Change = proffix::FieldChange;

/// The outcome of one article: its number as given, the written or changed fields, the
/// changes a dry run found, and the reason of a failure.
struct ArticleResult {
  std::string number;
  Outcome outcome = Outcome::kFailed;
  std::vector<std::string> fields;
  std::vector<Change> changes;
  std::string message;
  /// The number the ERP holds the article by, when it is not the one the page shows.
  std::string held_as;
  /// The prices held back: the ERP's value (before) and the shop's (after).
  std::vector<Change> held_back;
  /// The fields its page did not show, each with what the page showed instead; they were
  /// not written (alltron::UnreadParts).
  std::vector<std::string> unread;
};

/// A failed article with the reason.
ArticleResult Failed(std::string number, std::string message);

/// The message of an article whose create (or update) got no answer: it may have been
/// written, the reason, and to look in the ERP before running again.
std::string MaybeMessage(bool update, std::string_view reason);

/// Called after each step of a batch with the steps done and the steps in all.
using Progress = std::function<void(std::size_t done, std::size_t total)>;

/// A wanted article resolved to its shop record, or its not-found result.
struct Resolved {
  std::vector<searchsuggestion::SearchSuggestionAlltron> records;  ///< Amount = quantity
  std::vector<ArticleResult> not_found;
};

/// Finds each number among the shop's suggestions for it (the product whose number equals
/// it), up to five requests at once; the records in the order asked for. A failed request
/// or an answer other than status 200 gives its error (the first in that order): a shop
/// that does not answer says nothing about whether the product exists. The requests go
/// through the clients, whose connections serve the caller's next numbers too.
Result<Resolved> ResolveNumbers(searchsuggestion::Clients& clients, std::string_view shop_base_url,
                                const std::vector<Wanted>& wanted, const Progress& progress = {});

/// The names of the ERP article's JSON members that --fields may name.
std::vector<std::string> ArticleMemberNames();

/// Imports the articles through the logged-in client with the import core, comparing
/// first: an article the ERP does not hold is created whole; a held one is updated only when
/// one of the members to be written differs (and then only those members when fields is not
/// empty). With dry_run nothing is written: the results say "new", "unchanged" or the
/// changes. The results in the order of the articles, their numbers as the pages give them;
/// once stop says so no request is started, and the articles left have no result. With
/// update_only an article the ERP does not hold fails instead of being created.
///
/// A price change by more than max_price_change percent is held back (0: none is): the
/// article's outcome is then kHeldBack, its message names each price held back, and fields
/// (or, in a dry run, changes) what was written besides. An article the ERP holds under the
/// page's number without the blank in front is written under that number (held_as).
std::vector<ArticleResult> ImportArticles(const erprest::Client& client,
                                          const std::vector<alltron::ArtikelAlltron>& articles,
                                          const std::vector<std::string>& fields, bool dry_run,
                                          const Progress& progress = {},
                                          const std::function<bool()>& stop = {},
                                          bool update_only = false, int max_price_change = 0);

}  // namespace orvandel::batch
