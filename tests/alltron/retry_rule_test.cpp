/*
 * Pins down which requests may be sent again, how the pause between tries grows, and how libcurl
 * result codes become the failure kinds that decision rests on. The tests call the functions
 * directly with tables of inputs, so they need no server. The tables depend on each other: code 56
 * becomes kReset, which repeats a GET, while code 7 becomes kRefused, which does not.
 */
#include <gtest/gtest.h>

#include "net/http.h"

namespace orvandel::http {
namespace {

TEST(RetryRule, OnlyReadsAreRepeatedAndOnlyAfterPassingFaults) {
  // A failure other than kNone is paired with status 0, since no reply gave one. The lower-case
  // "get" row shows that the method is compared with case, so it does not count as a read.
  const struct {
    const char* method;
    Failure failure;
    long status;
    bool repeated;
  } cases[] = {
      // Reads: a broken connection, a timeout, a gateway that is busy or gone.
      {"GET", Failure::kReset, 0, true},
      {"GET", Failure::kTimeout, 0, true},
      {"GET", Failure::kNone, 502, true},
      {"GET", Failure::kNone, 503, true},
      {"GET", Failure::kNone, 504, true},
      {"HEAD", Failure::kNone, 503, true},
      {"HEAD", Failure::kReset, 0, true},
      // Reads whose answer stands: repeating would give the same.
      {"GET", Failure::kNone, 200, false},
      {"GET", Failure::kNone, 404, false},
      {"GET", Failure::kNone, 500, false},
      {"GET", Failure::kNone, 501, false},
      {"GET", Failure::kNone, 505, false},
      {"GET", Failure::kNone, 429, false},
      {"GET", Failure::kRefused, 0, false},
      {"GET", Failure::kOther, 0, false},
      // Writes are never sent twice, whatever happened.
      {"POST", Failure::kReset, 0, false},
      {"POST", Failure::kTimeout, 0, false},
      {"POST", Failure::kNone, 503, false},
      {"PUT", Failure::kReset, 0, false},
      {"PUT", Failure::kNone, 502, false},
      {"DELETE", Failure::kNone, 504, false},
      {"DELETE", Failure::kTimeout, 0, false},
      {"OPTIONS", Failure::kReset, 0, false},
      {"get", Failure::kReset, 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Retryable(c.method, c.failure, c.status), c.repeated)
        << c.method << " failure " << static_cast<int>(c.failure) << " status " << c.status;
  }
}

TEST(RetryRule, PausesGrowAndStayWellUnderThePageLimit) {
  EXPECT_EQ(kMaxTries, 3);
  EXPECT_EQ(RetryPause(1).count(), 250);
  EXPECT_EQ(RetryPause(2).count(), 500);
  // A try number far beyond kMaxTries gives 750 and not 99 × 250 = 24750, so the pause is capped.
  EXPECT_EQ(RetryPause(99).count(), 750);
}

TEST(RetryRule, LibcurlResultsMapToTheFailureKinds) {
  const struct {
    int code;
    Failure failure;
  } cases[] = {
      {0, Failure::kNone},     {6, Failure::kRefused},  {7, Failure::kRefused},
      {35, Failure::kRefused}, {60, Failure::kRefused}, {28, Failure::kTimeout},
      {52, Failure::kReset},   {56, Failure::kReset},   {55, Failure::kReset},
      {18, Failure::kReset},   {65, Failure::kReset},   {3, Failure::kOther},
      {23, Failure::kOther},   {47, Failure::kOther},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClassifyCode(c.code), c.failure) << "curl code " << c.code;
  }
}

}  // namespace
}  // namespace orvandel::http
