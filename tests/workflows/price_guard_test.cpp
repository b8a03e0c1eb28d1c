/*
 * Checks how price changes are split by a percentage limit and how a held one is worded.
 * HoldBackPriceJumps sorts changes, whose prices are texts, into those written and those held
 * back; HeldBackText turns a held change and the limit into one line for the user.
 */
#include "workflows/price_guard.h"

#include <gtest/gtest.h>

namespace orvandel::workflows {
namespace {

// Which price changes are held back under a limit, exactly at the boundary too (0.10 to
// 0.15 is 50 %, which binary fractions would make a hair more).
TEST(PriceGuard, HoldsBackOnlyAGuardedPriceThatChangesByMoreThanTheLimit) {
  // The percentage is signed and relative to the old price, but its size alone decides: 100.00 to
  // 40.00 is -60, which exceeds 50. In rows that are not held, percent is a filler and is not
  // compared.
  const struct {
    proffix::FieldChange change;
    int limit;
    bool held;
    double percent;
  } cases[] = {
      {{"Einkaufspreis", "100.00", "149.00"}, 50, false, 0},
      {{"Einkaufspreis", "100.00", "150.00"}, 50, false, 0},
      {{"Einkaufspreis", "100.00", "151.00"}, 50, true, 51},
      {{"Verkaufspreis1", "100.00", "40.00"}, 50, true, -60},
      {{"Verkaufspreis1", "0.10", "0.15"}, 50, false, 0},
      {{"Verkaufspreis1", "0.10", "0.16"}, 50, true, 60},
      {{"Einkaufspreis", "1051.20", "10.51"}, 50, true, -99.00019025875190},
      {{"Einkaufspreis", "0.00", "151.00"}, 50, false, 0},    // a price set for the first time
      {{"Einkaufspreis", "(leer)", "151.00"}, 50, false, 0},  // none held
      {{"Einkaufspreis", "100.00", "151.00"}, 0, false, 0},   // the check off
      {{"Einkaufspreis", "100.00", "1100.00"}, 1000, false, 0},
      {{"Einkaufspreis", "100.00", "1100.01"}, 1000, true, 1000.01},
      {{"Gewicht", "1.00", "9.00"}, 50, false, 0},  // not a price
      {{"Einkaufspreis", "100.00", "1'499.00"}, 50, false, 0},
  };
  for (const auto& c : cases) {
    const std::string trace = c.change.field + " " + c.change.before + " → " + c.change.after +
                              " at " + std::to_string(c.limit);
    const PriceCheck check = HoldBackPriceJumps({c.change}, c.limit);
    // Must end the test on a mismatch, because held_back[0] is read below. Together with the next
    // check it shows that a change lands in exactly one of the two lists.
    ASSERT_EQ(check.held_back.size(), c.held ? 1u : 0u) << trace;
    EXPECT_EQ(check.written.size(), c.held ? 0u : 1u) << trace;
    if (c.held) {
      EXPECT_EQ(check.held_back[0].field, c.change.field) << trace;
      EXPECT_DOUBLE_EQ(check.held_back[0].percent, c.percent) << trace;
    }
  }
}

TEST(PriceGuard, TheLineShowsBothPricesTheChangeAndTheLimit) {
  // The percentage is rounded to one decimal and carries its sign, a plus too: -99.0001902587519
  // becomes -99.0 and 51 becomes +51.0.
  EXPECT_EQ(HeldBackText({"Einkaufspreis", "1051.20", "10.51", -99.0001902587519}, 50),
            "Einkaufspreis 1051.20 → 10.51 (-99.0 %, mehr als 50 %)");
  EXPECT_EQ(HeldBackText({"Verkaufspreis1", "100.00", "151.00", 51}, 25),
            "Verkaufspreis1 100.00 → 151.00 (+51.0 %, mehr als 25 %)");
}

}  // namespace
}  // namespace orvandel::workflows
