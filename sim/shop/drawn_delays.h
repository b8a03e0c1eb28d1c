// Answer times drawn from a long-tailed distribution, as a real shop answers: most pages
// come quickly, a few take many times as long. Each request's time depends only on the seed
// and the request's index (the n-th page asked for), so a run draws the same times whatever
// order its threads reach the shop in, and a benchmark can hold what a run took against the
// least those very times allow.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

namespace orvandel::sim {

/// Lognormal answer times, clipped to [min_ms, max_ms].
struct LognormalDelays {
  double median_ms = 250;
  double sigma = 0.6;  ///< of the underlying normal distribution (the log of the time)
  int min_ms = 60;
  int max_ms = 2000;
  std::uint64_t seed = 1;

  /// The time of the request with this index (0: the first), in whole milliseconds.
  int Draw(std::uint64_t index) const;
};

/// Article pages: median 250 ms, from 60 ms to 2 s.
LognormalDelays LongTailPageTimes(std::uint64_t seed);
/// Search suggestions: median 120 ms, from 30 ms to 1 s (drawn apart from the pages of the
/// same seed).
LognormalDelays LongTailSearchTimes(std::uint64_t seed);

/// One article page as the shop served it under drawn times.
struct TimedPage {
  std::uint64_t index = 0;  ///< in the order the requests arrived
  int delay_ms = 0;         ///< the time drawn for it
  std::chrono::steady_clock::time_point arrived;
  std::chrono::steady_clock::time_point answered;  ///< when its answer was ready to send
};

/// The least span `slots` parallel slots need for these times in this order, when each
/// time starts the moment a slot is free (list scheduling): the finish of the last slot.
std::int64_t GreedyFloorMs(const std::vector<int>& delays_ms, int slots);

/// Of the pages served: from the first one's arrival to the last one's answer, in ms (0
/// without pages).
double PageSpanMs(const std::vector<TimedPage>& pages);
/// The highest number of pages being answered at the same moment.
int PagesAtOnce(const std::vector<TimedPage>& pages);

}  // namespace orvandel::sim
