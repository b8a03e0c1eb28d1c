#include "proffix/article_list.h"

#include <utility>

#include "erprest/decode.h"

namespace orvandel::proffix {

namespace decode = erprest::decode;

ArticleNumbers::ArticleNumbers(erprest::Client client, std::string filter, std::size_t per_page)
    : client_(std::move(client)), filter_(std::move(filter)), per_page_(per_page) {}

Result<std::vector<std::string>> ArticleNumbers::Next() {
  std::vector<std::string> numbers;
  while (!done_ && numbers.empty()) {
    erprest::Values query = {{"Fields", {"ArtikelNr"}},
                             {"Limit", {std::to_string(per_page_)}},
                             {"Offset", {std::to_string(offset_)}}};
    if (!filter_.empty()) query["Filter"] = {filter_};
    auto [answer, err] = client_.Get("LAG/Artikel", query);
    if (err) {
      // A filter the ERP cannot read is refused with a client error before any page.
      filter_refused_ = !filter_.empty() && answer.status == 400;
      if (filter_refused_) {
        // The ERP's message as a person reads it; the request's error when it gave none.
        const std::string refusal = erprest::ErrorMessages(answer.body);
        return {{}, Error(refusal.empty() ? err.Text() : refusal)};
      }
      return {{}, err};
    }
    auto [page, parse_err] = decode::Parse(answer.body);
    if (parse_err || !page.is_array()) {
      return {{}, Error("Die Artikelliste des ERP ist keine Liste von Artikeln.")};
    }
    std::vector<std::string> read;
    read.reserve(page.size());
    for (const auto& row : page) {
      std::string number;
      if (const decode::Json* value = decode::Member(row, "ArtikelNr");
          value != nullptr && value->is_string()) {
        number = value->get<std::string>();
      }
      if (number.empty()) {
        return {{}, Error("Die Artikelliste des ERP enthält einen Artikel ohne Nummer.")};
      }
      read.push_back(std::move(number));
    }
    count_ = erprest::GetFiltererCount(answer.headers);
    offset_ += read.size();
    // The end: an empty page, the count reached, or without a count a page that is not full.
    const bool counted = answer.headers.Has("pxmetadata") && count_ > 0;
    done_ = read.empty() ||
            (counted ? static_cast<std::int64_t>(offset_) >= count_ : read.size() < per_page_);
    for (auto& number : read) {
      if (seen_.insert(number).second) numbers.push_back(std::move(number));
    }
  }
  return {std::move(numbers), Error()};
}

}  // namespace orvandel::proffix
