#include "net/pace.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvandel::pace {
namespace {

using std::chrono::seconds;

// Wed, 21 Oct 2015 07:28:00 GMT
constexpr std::time_t kNow = 1445412480;

TEST(RetryAfter, ReadsSecondsAndTheThreeDateFormsAndNothingElse) {
  const struct {
    const char* value;
    std::optional<long long> seconds;
  } cases[] = {
      {"30", 30},
      {" 5 ", 5},
      {"0", 0},
      {"Wed, 21 Oct 2015 07:28:30 GMT", 30},
      {"Wednesday, 21-Oct-15 07:29:00 GMT", 60},
      {"Wed Oct 21 07:28:10 2015", 10},
      {"Tue, 20 Oct 2015 07:28:00 GMT", 0},  // a date gone by: no pause
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"bald", std::nullopt},
      {"-5", std::nullopt},
      {"1.5", std::nullopt},
      {"30 Sekunden", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<seconds> got = ParseRetryAfter(c.value, kNow);
    ASSERT_EQ(got.has_value(), c.seconds.has_value()) << "'" << c.value << "'";
    if (got) {
      EXPECT_EQ(got->count(), *c.seconds) << "'" << c.value << "'";
    }
  }
}

TEST(RetryAfter, AnEndlessNumberIsAPauseBeyondTheCapNotAnOverflow) {
  const std::optional<seconds> got = ParseRetryAfter("99999999999999999999999", kNow);
  ASSERT_TRUE(got);
  EXPECT_GT(*got, kMaxWait);
}

TEST(Refusal, Is429AlwaysAnd503OnlyWithAPause) {
  EXPECT_TRUE(IsRefusal(429, ""));
  EXPECT_TRUE(IsRefusal(429, "bald"));
  EXPECT_TRUE(IsRefusal(503, "2"));
  EXPECT_FALSE(IsRefusal(503, ""));
  EXPECT_FALSE(IsRefusal(503, "bald"));
  EXPECT_FALSE(IsRefusal(500, "2"));
  EXPECT_FALSE(IsRefusal(200, "2"));
}

class PaceTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::Reset(); }
  void TearDown() override {
    testing::Reset();
    OnLongWait(nullptr);
  }
};

TEST_F(PaceTest, HowARequestGoesOnAfterEachKindOfAnswer) {
  const struct {
    const char* method;
    long status;
    const char* retry_after;
    Verdict verdict;
  } cases[] = {
      {"GET", 200, "", Verdict::kTaken},     {"GET", 404, "5", Verdict::kTaken},
      {"GET", 503, "", Verdict::kTaken},      // the short repeats of a read, as before
      {"GET", 503, "bald", Verdict::kTaken},  // a pause that cannot be read is none
      {"GET", 503, "0", Verdict::kAgain},    {"GET", 429, "0", Verdict::kAgain},
      {"POST", 429, "0", Verdict::kAgain},    // the shop carried out nothing
      {"POST", 503, "0", Verdict::kGiveUp},   // the shop may have begun it
      {"GET", 429, "121", Verdict::kGiveUp},  // beyond the cap
  };
  int n = 0;
  for (const auto& c : cases) {
    Tries tries;
    const std::string host = "h" + std::to_string(++n) + ":1";
    EXPECT_EQ(Judge(host, c.method, c.status, c.retry_after, tries), c.verdict)
        << c.method << " " << c.status << " '" << c.retry_after << "'";
  }
}

TEST_F(PaceTest, APauseBeyondTheCapRefusesEveryRequestToTheHostUntilThenAtOnce) {
  Tries tries;
  EXPECT_EQ(Judge("shop:1", "GET", 429, "3600", tries), Verdict::kGiveUp);
  EXPECT_FALSE(AwaitTurn("shop:1"));
  EXPECT_EQ(LastCut(), Cut::kTooLong);
  EXPECT_EQ(LastRefusal("shop:1"), 429);
  EXPECT_TRUE(AwaitTurn("other:1"));  // another host keeps its own pace
  EXPECT_EQ(LastCut(), Cut::kNone);
}

TEST_F(PaceTest, A429WithoutRetryAfterPausesLongerEachTimeInARowAndAnAnswerEndsTheRow) {
  const std::vector<std::pair<long, long long>> answers = {{429, 1}, {429, 2}, {429, 4},
                                                           {429, 8}, {200, 0}, {429, 1}};
  for (const auto& [status, pause] : answers) {
    Tries tries;
    Judge("shop:1", "GET", status, "", tries);
    EXPECT_EQ(tries.waited, seconds(pause)) << pause;
  }
  // The host is held back for the longest pause asked, not the last one.
  EXPECT_GT(testing::HeldFor("shop:1"), seconds(7));
}

TEST_F(PaceTest, TheGrowingPauseStopsAtTheCap) {
  Tries tries;
  for (int i = 0; i < 8; ++i) Judge("shop:1", "GET", 429, "", tries);  // 1 + 2 + ... + 128
  Tries last;
  EXPECT_EQ(Judge("shop:1", "GET", 429, "", last), Verdict::kAgain);
  EXPECT_EQ(last.waited, kMaxWait);
}

TEST_F(PaceTest, ARequestGivesUpAfterTenRefusalsOrWhenItsPausesWouldPassFiveMinutes) {
  Tries quick;
  for (int i = 1; i < kMaxRefusals; ++i) {
    ASSERT_EQ(Judge("a:1", "GET", 429, "0", quick), Verdict::kAgain) << i;
  }
  EXPECT_EQ(Judge("a:1", "GET", 429, "0", quick), Verdict::kGiveUp);

  Tries slow;
  EXPECT_EQ(Judge("b:1", "GET", 429, "120", slow), Verdict::kAgain);
  EXPECT_EQ(Judge("b:1", "GET", 429, "120", slow), Verdict::kAgain);
  EXPECT_EQ(Judge("b:1", "GET", 429, "120", slow), Verdict::kGiveUp);  // 360 s in all
}

TEST_F(PaceTest, TheWindowHalvesOncePerPauseAndGrowsBackByOneAWindowOfAnswersLater) {
  EXPECT_EQ(Window("shop:1", 5), 5);
  Tries tries;
  Judge("shop:1", "GET", 429, "0", tries);
  EXPECT_EQ(Window("shop:1", 5), 2);
  // Answers taken: +1/2 each at a window of 2, +1/3 at 3, +1/4 at 4.
  const int after_each[] = {2, 3, 3, 3, 4, 4, 4, 4, 5, 5};
  for (const int expected : after_each) {
    Judge("shop:1", "GET", 200, "", tries);
    EXPECT_EQ(Window("shop:1", 5), expected);
  }
  // Refusals during one pause halve it once.
  Judge("shop:1", "GET", 429, "10", tries);
  Judge("shop:1", "GET", 429, "10", tries);
  EXPECT_EQ(Window("shop:1", 5), 2);
  EXPECT_EQ(Window("shop:1", 1), 1);
}

TEST_F(PaceTest, AfterAPauseRequestsOfTheRefusedKindKeepToWhatTheHostTookInASecond) {
  Tries tries;
  // Ten pages taken over more than half a second: a rate the host allowed.
  for (int i = 0; i < 10; ++i) {
    Judge("shop:1", "GET", 200, "", tries, "/artikel/1/a");
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
  }
  Judge("shop:1", "GET", 200, "", tries, "/json/searchSuggestion");
  Judge("shop:1", "GET", 429, "0", tries, "/artikel/2/b");
  // Ten pages in a little more than a second (a rate of 9.5): the eleventh start waits
  // until the first is 10 / 9.5 s old.
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 11; ++i) ASSERT_TRUE(AwaitTurn("shop:1", Ending::kAtCtrlC, "/artikel/3"));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1050));
}

TEST_F(PaceTest, ARefusalAfterFewAnswersSetsNoLimit) {
  Tries tries;
  for (int i = 0; i < 4; ++i) {
    Judge("shop:1", "GET", 200, "", tries, "/artikel/1/a");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  Judge("shop:1", "GET", 429, "0", tries, "/artikel/2/b");
  // Four answers in a second are no rate: the starts are not held, whatever their number.
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(AwaitTurn("shop:1", Ending::kAtCtrlC, "/artikel/3"));
}

TEST_F(PaceTest, APauseOfTwoSecondsOrMoreIsToldOnceAndShorterOnesAreNot) {
  std::vector<long long> told;
  OnLongWait([&](seconds pause) { told.push_back(pause.count()); });
  Tries tries;
  Judge("a:1", "GET", 429, "1", tries);
  Judge("b:1", "GET", 429, "30", tries);
  Judge("b:1", "GET", 429, "30", tries);                             // the same pause
  Judge("c:1", "GET", 503, "Wed, 21 Oct 2015 07:28:00 GMT", tries);  // over already
  Judge("d:1", "GET", 429, "3600", tries);  // not waited: the requests fail
  EXPECT_EQ(told, std::vector<long long>{30});
}

}  // namespace
}  // namespace orvandel::pace
