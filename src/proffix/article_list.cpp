#include "proffix/article_list.h"

#include <fmt/format.h>

#include <utility>

#include "base/text.h"
#include "erprest/decode.h"

namespace orvandel::proffix {

namespace {

namespace decode = erprest::decode;

// The message of an ERP error answer as a person reads it: its message and what each of its
// fields says ("Der Filter ist ungültig. Unbekanntes Feld im Filter: Preis"); the error of
// the request when the answer is not in the ERP's error shape.
std::string RefusalText(std::string_view body, const Error& err) {
  auto [answer, parse_err] = decode::Parse(body);
  if (parse_err || !answer.is_object()) return err.Text();
  std::string text;
  const auto member_text = [](const decode::Json& object, std::string_view name) {
    for (const auto& [key, value] : object.items()) {
      if (text::EqualsIgnoringAsciiCase(key, name) && value.is_string()) {
        return value.get<std::string>();
      }
    }
    return std::string();
  };
  text = member_text(answer, "Message");
  for (const auto& [key, fields] : answer.items()) {
    if (!text::EqualsIgnoringAsciiCase(key, "Fields") || !fields.is_array()) continue;
    for (const auto& field : fields) {
      const std::string message = field.is_object() ? member_text(field, "Message") : "";
      if (!message.empty()) text += (text.empty() ? "" : " ") + message;
    }
  }
  return text.empty() ? err.Text() : text;
}

}  // namespace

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
      if (filter_refused_) return {{}, Error(RefusalText(answer.body, err))};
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
      if (row.is_object()) {
        for (const auto& [key, value] : row.items()) {
          if (text::EqualsIgnoringAsciiCase(key, "ArtikelNr") && value.is_string()) {
            number = value.get<std::string>();
          }
        }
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
