#include "sim/shop/drawn_delays.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/shop/fake_shop.h"

namespace orvandel::sim {
namespace {

using std::chrono::milliseconds;
using TimePoint = std::chrono::steady_clock::time_point;

std::vector<int> Draws(const LognormalDelays& d, std::uint64_t count) {
  std::vector<int> out;
  for (std::uint64_t i = 0; i < count; ++i) out.push_back(d.Draw(i));
  return out;
}

TEST(DrawnDelays, ARequestsTimeDependsOnlyOnTheSeedAndItsIndex) {
  const LognormalDelays pages = LongTailPageTimes(7);
  const std::vector<int> forward = Draws(pages, 200);
  std::vector<int> backward(200);
  for (std::uint64_t i = 200; i-- > 0;) backward[i] = pages.Draw(i);
  EXPECT_EQ(forward, backward);
  EXPECT_EQ(Draws(LongTailPageTimes(7), 200), forward);
  EXPECT_NE(Draws(LongTailPageTimes(8), 200), forward);
  // Neighbouring indices draw unlike times, not one sequence shifted by a place.
  std::vector<int> shifted(forward.begin() + 1, forward.end());
  EXPECT_NE(std::vector<int>(forward.begin(), forward.end() - 1), shifted);
}

TEST(DrawnDelays, PageAndSearchTimesHaveTheirMedianAndALongTailWithinTheirBounds) {
  struct Case {
    LognormalDelays delays;
    int median_low, median_high;  // where the median of many draws must lie
    int min_ms, max_ms;
    int tail_ms;  // twice the median
  };
  const Case cases[] = {
      {LongTailPageTimes(1), 240, 260, 60, 2000, 500},
      {LongTailSearchTimes(1), 114, 126, 30, 1000, 240},
  };
  for (const Case& c : cases) {
    std::vector<int> d = Draws(c.delays, 4001);
    std::sort(d.begin(), d.end());
    EXPECT_GE(d[2000], c.median_low) << c.delays.median_ms;
    EXPECT_LE(d[2000], c.median_high) << c.delays.median_ms;
    EXPECT_GE(d.front(), c.min_ms);
    EXPECT_LE(d.back(), c.max_ms);
    // Beyond twice the median: about 12 % for a spread of 0.6.
    const auto tail = std::count_if(d.begin(), d.end(), [&](int v) { return v > c.tail_ms; });
    EXPECT_GE(tail, 380) << c.delays.median_ms;
    EXPECT_LE(tail, 620) << c.delays.median_ms;
  }
  // The clipping bounds hold: a narrow range leaves nothing outside.
  const LognormalDelays narrow{
      .median_ms = 250, .sigma = 2.0, .min_ms = 200, .max_ms = 300, .seed = 1};
  for (const int v : Draws(narrow, 500)) {
    EXPECT_GE(v, 200);
    EXPECT_LE(v, 300);
  }
}

TEST(GreedyFloor, EachTimeStartsOnTheFirstFreeSlotInTheOrderGiven) {
  struct Case {
    std::vector<int> delays;
    int slots;
    std::int64_t floor;
  };
  const Case cases[] = {
      {{}, 5, 0},
      {{100, 100, 100, 100, 100}, 5, 100},
      {{100, 100, 100, 100, 100, 100}, 5, 200},
      // A slow page first: the other slots go on meanwhile.
      {{500, 100, 100, 100, 100, 100, 100, 100, 100, 100}, 5, 500},
      // The same times with the slow page last: it takes the one slot still free at 100.
      {{100, 100, 100, 100, 100, 100, 100, 100, 100, 500}, 5, 600},
      {{3, 3, 2, 2, 2}, 2, 7},
      {{250, 60, 2000}, 1, 2310},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GreedyFloorMs(c.delays, c.slots), c.floor) << c.delays.size() << " on " << c.slots;
  }
}

TEST(PageTimes, SpanRunsFromTheFirstArrivalToTheLastAnswerAndCountsPagesAtOnce) {
  // A page that arrived `from` ms and was answered `to` ms after a moment.
  auto page = [](int from, int to) {
    TimedPage p;
    p.arrived = TimePoint{} + milliseconds(from);
    p.answered = TimePoint{} + milliseconds(to);
    return p;
  };
  struct Case {
    std::vector<TimedPage> pages;
    double span_ms;
    int at_once;
  };
  const Case cases[] = {
      {{}, 0, 0},
      {{page(10, 30)}, 20, 1},
      // Two overlap, the third starts the moment the first ends.
      {{page(0, 100), page(50, 400), page(100, 250)}, 400, 2},
      // Listed out of order: the earliest arrival and the latest answer count.
      {{page(40, 90), page(20, 60), page(30, 50)}, 70, 3},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(PageSpanMs(c.pages), c.span_ms) << c.pages.size();
    EXPECT_EQ(PagesAtOnce(c.pages), c.at_once) << c.pages.size();
  }
}

TEST(FakeShopDrawnDelays, PagesAndSearchesWaitTheirDrawnTimeAndOnlyPagesAreNoted) {
  FakeShop shop;
  ASSERT_FALSE(shop.Start());
  const std::string page = shop.Catalogue().front().Link();
  httplib::Client client("127.0.0.1", shop.Port());

  // Before any times are set, a page is answered without being noted.
  ASSERT_TRUE(client.Get(page));
  EXPECT_TRUE(shop.PageTimes().empty());

  // Bounds that leave one time only.
  shop.SetDrawnDelays(
      LognormalDelays{.median_ms = 60, .sigma = 0.5, .min_ms = 60, .max_ms = 60, .seed = 1},
      LognormalDelays{.median_ms = 80, .sigma = 0.5, .min_ms = 80, .max_ms = 80, .seed = 1});
  for (int i = 0; i < 2; ++i) {
    const auto res = client.Get(page);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
  }
  const auto before = std::chrono::steady_clock::now();
  const auto search = client.Get("/json/searchSuggestion?searchTerm=thinkpad");
  const auto waited = std::chrono::steady_clock::now() - before;
  ASSERT_TRUE(search);
  EXPECT_EQ(search->status, 200);
  EXPECT_GE(waited, milliseconds(80));

  const std::vector<TimedPage> noted = shop.PageTimes();
  ASSERT_EQ(noted.size(), 2u);
  for (std::size_t i = 0; i < noted.size(); ++i) {
    EXPECT_EQ(noted[i].index, i);
    EXPECT_EQ(noted[i].delay_ms, 60);
    EXPECT_GE(noted[i].answered - noted[i].arrived, milliseconds(60));
  }
  EXPECT_GE(noted[1].arrived, noted[0].answered);

  // Switched off again, pages are no longer noted.
  shop.SetDrawnDelays(std::nullopt, std::nullopt);
  ASSERT_TRUE(client.Get(page));
  EXPECT_EQ(shop.PageTimes().size(), 2u);
  shop.Stop();
}

}  // namespace
}  // namespace orvandel::sim
