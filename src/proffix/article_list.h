// The numbers of the articles the ERP holds, read from its article list page by page: only
// the number of each article is asked for, one page at a time, so that however many
// articles the ERP holds only a page of numbers is in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/error.h"
#include "erprest/client.h"

namespace orvandel::proffix {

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
};

}  // namespace orvandel::proffix
