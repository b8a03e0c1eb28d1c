#include "workflows/price_guard.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

#include "proffix/document.h"

namespace orvandel::workflows {

namespace {

/// A price in millionths, exact for the plain decimals a shop and the ERP show ("1189.50").
std::optional<std::int64_t> Millionths(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  const auto point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view part =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  // Below a thousand million, so that a hundred times a change stays within 64 bits.
  if (whole.empty() || whole.size() > 9 || part.size() > 6) return std::nullopt;
  if (point != std::string_view::npos && part.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : whole) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  for (std::size_t i = 0; i < 6; ++i) {
    const char c = i < part.size() ? part[i] : '0';
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

/// Whether the change from before to after is more than max_percent of before; before is
/// not 0. Exact for plain decimals, else in doubles.
bool MoreThan(std::string_view before, std::string_view after, double old_value, double new_value,
              int max_percent) {
  const auto b = Millionths(before);
  const auto a = Millionths(after);
  if (b && a) {
    const std::int64_t change = *a > *b ? *a - *b : *b - *a;
    return change * 100 > static_cast<std::int64_t>(max_percent) * (*b < 0 ? -*b : *b);
  }
  return std::fabs(new_value - old_value) * 100 > max_percent * std::fabs(old_value);
}

bool Guarded(const std::string& field) {
  return std::find(kGuardedPrices.begin(), kGuardedPrices.end(), field) != kGuardedPrices.end();
}

}  // namespace

PriceCheck HoldBackPriceJumps(const std::vector<proffix::FieldChange>& changes, int max_percent) {
  PriceCheck check;
  for (const auto& change : changes) {
    const std::optional<double> old_value = proffix::ReadDecimal(change.before);
    const std::optional<double> new_value = proffix::ReadDecimal(change.after);
    // A price set for the first time is not compared with anything, as a new article's.
    if (max_percent <= 0 || !Guarded(change.field) || !old_value || !new_value || *old_value == 0 ||
        !MoreThan(change.before, change.after, *old_value, *new_value, max_percent)) {
      check.written.push_back(change);
      continue;
    }
    check.held_back.push_back({change.field, change.before, change.after,
                               (*new_value - *old_value) / std::fabs(*old_value) * 100});
  }
  return check;
}

std::string HeldBackText(const HeldBackPrice& held, int max_percent) {
  return fmt::format("{} {} → {} ({:+.1f} %, mehr als {} %)", held.field, held.before, held.after,
                     held.percent, max_percent);
}

}  // namespace orvandel::workflows
