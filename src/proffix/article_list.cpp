#include "proffix/article_list.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "erprest/decode.h"

namespace orvandel::proffix {

namespace decode = erprest::decode;

ArticleNumbers::ArticleNumbers(erprest::Client client, std::string filter, std::size_t per_page)
    : client_(std::move(client)), filter_(std::move(filter)), per_page_(per_page) {}

namespace {

/// One page of the list: its numbers, and the count the ERP gave with it (-1: none).
struct ListPage {
  std::vector<std::string> numbers;
  std::int64_t count = -1;
};

Result<ListPage> ReadPage(const erprest::Client& client, const std::string& filter,
                          std::size_t limit, std::size_t offset, bool& refused) {
  erprest::Values query = {{"Fields", {"ArtikelNr"}},
                           {"Limit", {std::to_string(limit)}},
                           {"Offset", {std::to_string(offset)}}};
  if (!filter.empty()) query["Filter"] = {filter};
  auto [answer, err] = client.Get("LAG/Artikel", query);
  if (err) {
    // A filter the ERP cannot read is refused with a client error before any page.
    refused = !filter.empty() && answer.status == 400;
    if (refused) {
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
  ListPage read;
  read.numbers.reserve(page.size());
  for (const auto& row : page) {
    std::string number;
    if (const decode::Json* value = decode::Member(row, "ArtikelNr");
        value != nullptr && value->is_string()) {
      number = value->get<std::string>();
    }
    if (number.empty()) {
      return {{}, Error("Die Artikelliste des ERP enthält einen Artikel ohne Nummer.")};
    }
    read.numbers.push_back(std::move(number));
  }
  if (answer.headers.Has("pxmetadata")) read.count = erprest::GetFiltererCount(answer.headers);
  return {std::move(read), Error()};
}

}  // namespace

std::vector<std::string> NumberList::Strings() const {
  std::vector<std::string> out;
  out.reserve(size());
  for (std::size_t i = 0; i < size(); ++i) out.emplace_back((*this)[i]);
  return out;
}

namespace {

/// Where each number of a list is, by the hash of the number: open addressing over the
/// places in the list (4 bytes a slot, at most half of the slots taken), a hash shared by two
/// numbers compared by the numbers themselves.
class NumberIndex {
 public:
  explicit NumberIndex(const NumberList& numbers) : numbers_(numbers) {}

  /// The place of the number in the list, or none.
  std::optional<std::uint32_t> Find(std::string_view number) const {
    if (slots_.empty()) return std::nullopt;
    for (std::size_t at = Home(number);; at = (at + 1) & (slots_.size() - 1)) {
      const std::uint32_t held = slots_[at];
      if (held == kFree) return std::nullopt;
      if (numbers_[held] == number) return held;
    }
  }
  /// Notes the number at its place in the list (not yet noted).
  void Add(std::uint32_t place) {
    if ((taken_ + 1) * 2 > slots_.size()) Grow();
    Put(place);
    ++taken_;
  }

 private:
  static constexpr std::uint32_t kFree = 0xFFFFFFFFu;

  std::size_t Home(std::string_view number) const {
    return std::hash<std::string_view>()(number) & (slots_.size() - 1);
  }
  void Put(std::uint32_t place) {
    std::size_t at = Home(numbers_[place]);
    while (slots_[at] != kFree) at = (at + 1) & (slots_.size() - 1);
    slots_[at] = place;
  }
  void Grow() {
    std::vector<std::uint32_t> old(std::max<std::size_t>(slots_.size() * 2, 1024), kFree);
    old.swap(slots_);
    for (const std::uint32_t place : old) {
      if (place != kFree) Put(place);
    }
  }

  const NumberList& numbers_;
  std::vector<std::uint32_t> slots_;
  std::size_t taken_ = 0;
};

}  // namespace

Result<NumberList> ArticleNumbers::All() {
  // Numbers only, a few bytes each: the numbers themselves in one buffer, the read that saw
  // each last, and an index of where each is, dropped once the reads are done.
  NumberList numbers;
  std::vector<std::uint8_t> seen_in;
  static_assert(kSnapshotReads < 256);
  NumberIndex index(numbers);
  const std::size_t overlap = std::min(kSnapshotOverlap, per_page_ / 2);
  for (reads_ = 1; reads_ <= kSnapshotReads; ++reads_) {
    std::size_t distinct = 0;  // numbers this read saw
    std::size_t offset = 0;
    std::int64_t first_count = -2;
    bool steady = true;
    for (;;) {
      auto [page, err] = ReadPage(client_, filter_, per_page_, offset, filter_refused_);
      if (err) return {{}, err};
      if (first_count == -2) {
        first_count = page.count;
        // Room for the count the ERP gives, within reason (a count is no promise).
        constexpr std::int64_t kReserveAtMost = 1 << 20;
        if (page.count > 0) {
          numbers.reserve(static_cast<std::size_t>(std::min(page.count, kReserveAtMost)));
        }
      }
      steady = steady && page.count == first_count;
      count_ = page.count > 0 ? page.count : count_;
      const std::size_t read = page.numbers.size();
      for (const auto& number : page.numbers) {
        const std::optional<std::uint32_t> known = index.Find(number);
        if (!known) {
          const auto place = static_cast<std::uint32_t>(numbers.size());
          numbers.push_back(number);
          index.Add(place);
          seen_in.push_back(static_cast<std::uint8_t>(reads_));
          ++distinct;
        } else if (seen_in[*known] != reads_) {
          seen_in[*known] = static_cast<std::uint8_t>(reads_);
          ++distinct;
        }
      }
      // The end: a page that is not full (an empty one included), or the count reached.
      if (read < per_page_ || read <= overlap) break;
      if (page.count >= 0 && offset + read >= static_cast<std::size_t>(page.count)) break;
      offset += read - overlap;
    }
    const bool agrees =
        first_count >= 0 && steady && static_cast<std::size_t>(first_count) == distinct;
    // Without a count there is nothing to hold the read against: the overlap must do.
    if (agrees || first_count < 0) break;
  }
  if (reads_ > kSnapshotReads) reads_ = kSnapshotReads;
  done_ = true;
  numbers.shrink_to_fit();
  return {std::move(numbers), Error()};
}

Result<std::vector<std::string>> ArticleNumbers::Next() {
  std::vector<std::string> numbers;
  while (!done_ && numbers.empty()) {
    auto [page, err] = ReadPage(client_, filter_, per_page_, offset_, filter_refused_);
    if (err) return {{}, err};
    count_ = std::max<std::int64_t>(page.count, 0);
    offset_ += page.numbers.size();
    // The end: an empty page, the count reached, or without a count a page that is not full.
    const bool counted = count_ > 0;
    done_ = page.numbers.empty() || (counted ? static_cast<std::int64_t>(offset_) >= count_
                                             : page.numbers.size() < per_page_);
    for (auto& number : page.numbers) {
      if (seen_.insert(number).second) numbers.push_back(std::move(number));
    }
  }
  return {std::move(numbers), Error()};
}

}  // namespace orvandel::proffix
