// The numbers of the articles the ERP holds, read from its article list page by page: only
// the number of each article is asked for, one page at a time, so that however many
// articles the ERP holds only a page of numbers is in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/error.h"
#include "erprest/client.h"

namespace orvandel::proffix {

/// Numbers kept whole in one buffer, one after the other, with where each ends: a few bytes
/// each instead of a string (and its own allocation when it is long) per number.
class NumberList {
 public:
  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::string_view operator[](std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(chars_).substr(begin, ends_[i] - begin);
  }
  void push_back(std::string_view number) {
    chars_.append(number);
    ends_.push_back(chars_.size());
  }
  void reserve(std::size_t numbers) { ends_.reserve(numbers); }
  /// Gives back what the buffers hold beyond their numbers.
  void shrink_to_fit() {
    chars_.shrink_to_fit();
    ends_.shrink_to_fit();
  }
  /// Every number as a string of its own, in order.
  std::vector<std::string> Strings() const;

 private:
  std::string chars_;
  std::vector<std::size_t> ends_;
};

/// Numbers read with one request.
inline constexpr std::size_t kArticleNumbersPerPage = 1000;

/// The numbers of the ERP's articles that match a filter in the ERP's own syntax (passed on
/// as it is; empty: every article), in the order the ERP lists them ("Limit", "Offset"; the
/// count from the answer's "pxmetadata" header). A number is handed out once even when
/// an article created during the read moves it onto the next page.
class ArticleNumbers {
 public:
  ArticleNumbers(erprest::Client client, std::string filter,
                 std::size_t per_page = kArticleNumbersPerPage);

  /// The next page of numbers, exactly as the ERP holds them (a leading blank included);
  /// empty once every number was read. A failed read gives its error and may be tried
  /// again.
  Result<std::vector<std::string>> Next();

  /// Every number that matches the filter, exactly as the ERP holds them, read from the
  /// first page to the last before anything else is done. A list read by Offset shifts
  /// under articles created, deleted or renamed meanwhile, so the pages are read with an
  /// overlap (a number read twice is kept once) and the whole read is repeated until the
  /// count the ERP gives stays the same from the first page to the last and equals the
  /// numbers read (at most kSnapshotReads times). Every number any of the reads saw is kept,
  /// in the order first seen: one deleted meanwhile says so when its turn comes.
  Result<NumberList> All();
  /// How many reads All needed (for the notes of a run).
  int reads() const { return reads_; }

  /// The ERP refused the filter: the last error is its message.
  bool filter_refused() const { return filter_refused_; }
  /// The number of matching articles as the ERP counted them at the last read (0 before the
  /// first, or when the answer carried no count).
  std::int64_t count() const { return count_; }

 private:
  erprest::Client client_;
  std::string filter_;
  std::size_t per_page_;
  std::size_t offset_ = 0;
  std::int64_t count_ = 0;
  bool done_ = false;
  bool filter_refused_ = false;
  std::unordered_set<std::string> seen_;
  int reads_ = 0;
};

/// Reads of the whole list All makes at most before it settles for what they read together.
inline constexpr int kSnapshotReads = 3;
/// Numbers each page of All repeats of the page before.
inline constexpr std::size_t kSnapshotOverlap = 50;

}  // namespace orvandel::proffix
