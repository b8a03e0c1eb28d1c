// The hold-back of prices that jump: a purchase or sales price that would change by more than
// a share of what the ERP holds (a shop's mistake, a price misread) is not written until a
// person has looked. A price the ERP holds nothing for (none, or 0) is not held back.
#pragma once

#include <string>
#include <vector>

#include "proffix/article_mapping.h"

namespace orvandel::workflows {

/// The default of the largest change a price may make, in percent of the ERP's value.
inline constexpr int kDefaultMaxPriceChange = 50;
/// The largest value the limit takes (a price may rise tenfold and more).
inline constexpr int kMaxPriceChangeLimit = 1000;

/// The members the hold-back watches: the prices the program writes.
inline const std::vector<std::string> kGuardedPrices = {"Verkaufspreis1", "Einkaufspreis"};

/// A price change held back: the member, the ERP's and the shop's value as a person reads
/// them, and the change in percent of the ERP's value.
struct HeldBackPrice {
  std::string field;
  std::string before;
  std::string after;
  double percent = 0;
};

/// The changes split: those that may be written, and the price changes held back.
struct PriceCheck {
  std::vector<proffix::FieldChange> written;
  std::vector<HeldBackPrice> held_back;
};

/// Holds back each change of a guarded price by more than max_percent of the value the ERP
/// holds (exactly max_percent is written); max_percent 0 holds back nothing. A change from
/// nothing or from 0, or to or from a text that is no plain decimal, is not held back.
PriceCheck HoldBackPriceJumps(const std::vector<proffix::FieldChange>& changes, int max_percent);

/// The line's words for the price held back under the limit max_percent:
/// "Einkaufspreis 100.00 → 151.00 (+51.0 %, mehr als 50 %)".
std::string HeldBackText(const HeldBackPrice& held, int max_percent);

}  // namespace orvandel::workflows
