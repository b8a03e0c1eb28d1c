#include "sim/shop/drawn_delays.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <queue>
#include <random>
#include <utility>

namespace orvandel::sim {

int LognormalDelays::Draw(std::uint64_t index) const {
  // An engine of its own per index: the draw does not depend on the draws before it.
  std::seed_seq seeds{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32),
                      static_cast<std::uint32_t>(index), static_cast<std::uint32_t>(index >> 32)};
  std::mt19937_64 engine(seeds);
  std::lognormal_distribution<double> times(std::log(median_ms), sigma);
  const double drawn = std::round(times(engine));
  return static_cast<int>(
      std::clamp(drawn, static_cast<double>(min_ms), static_cast<double>(max_ms)));
}

LognormalDelays LongTailPageTimes(std::uint64_t seed) {
  return LognormalDelays{
      .median_ms = 250, .sigma = 0.6, .min_ms = 60, .max_ms = 2000, .seed = seed};
}

LognormalDelays LongTailSearchTimes(std::uint64_t seed) {
  // Another seed than the pages' of the same run, so that the n-th search and the n-th
  // page do not draw the same point of their distributions.
  return LognormalDelays{
      .median_ms = 120, .sigma = 0.6, .min_ms = 30, .max_ms = 1000, .seed = ~seed};
}

std::int64_t GreedyFloorMs(const std::vector<int>& delays_ms, int slots) {
  if (slots <= 0) return 0;
  // The times at which the slots are free, earliest on top.
  std::priority_queue<std::int64_t, std::vector<std::int64_t>, std::greater<>> free_at;
  for (int i = 0; i < slots; ++i) free_at.push(0);
  std::int64_t end = 0;
  for (const int d : delays_ms) {
    const std::int64_t start = free_at.top();
    free_at.pop();
    free_at.push(start + d);
    end = std::max(end, start + d);
  }
  return end;
}

double PageSpanMs(const std::vector<TimedPage>& pages) {
  if (pages.empty()) return 0;
  auto first = pages.front().arrived;
  auto last = pages.front().answered;
  for (const TimedPage& p : pages) {
    first = std::min(first, p.arrived);
    last = std::max(last, p.answered);
  }
  return std::chrono::duration<double, std::milli>(last - first).count();
}

int PagesAtOnce(const std::vector<TimedPage>& pages) {
  // +1 at each arrival, -1 at each answer; an answer at the same moment as an arrival
  // counts first.
  std::vector<std::pair<std::chrono::steady_clock::time_point, int>> events;
  events.reserve(pages.size() * 2);
  for (const TimedPage& p : pages) {
    events.emplace_back(p.arrived, 1);
    events.emplace_back(p.answered, -1);
  }
  std::sort(events.begin(), events.end());
  int now = 0;
  int most = 0;
  for (const auto& [at, step] : events) {
    now += step;
    most = std::max(most, now);
  }
  return most;
}

}  // namespace orvandel::sim
