#include "net/pace.h"

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "base/interrupt.h"
#include "base/text.h"
#include "net/http.h"

namespace orvandel::pace {

namespace {

using Clock = std::chrono::steady_clock;

// The requests of one kind to a host (those whose paths share the first segment).
struct Lane {
  std::deque<Clock::time_point> taken;    // answers taken within the last second
  std::deque<Clock::time_point> started;  // starts within the span, under a limit
  // The limit: at most `count` starts within any span of time, a span set at a refusal so
  // that the rate is a little less than the host took in the second before it, and growing
  // shorter from the end of the pause on; count 0: no limit.
  int count = 0;
  double base_span = 0;  // seconds
  Clock::time_point since{};
  std::optional<Clock::time_point> first;  // the first answer taken of this kind
};

struct Host {
  Clock::time_point resume{};  // no request to the host starts before
  int streak = 0;              // refusals in a row, for the growing pause without Retry-After
  int window = 0;              // requests at once; 0: as many as the caller allows
  int credits = 0;             // answers taken at this window
  int most = 5;                // the caller's limit, as last asked
  long last_refusal = 0;
  std::map<std::string, Lane, std::less<>> lanes;
};

std::mutex g_mutex;  // guards the two below
std::map<std::string, Host> g_hosts;
std::function<void(std::chrono::seconds)> g_notice;

thread_local Cut t_last_cut = Cut::kNone;

// How often a wait looks for Ctrl+C and the end of all transfers.
constexpr auto kLookEvery = std::chrono::milliseconds(50);
// Beyond any pause a host may ask for; keeps the arithmetic far from overflow.
constexpr std::chrono::seconds kFarAway{10L * 365 * 24 * 3600};
// After a refusal, the requests of the refused kind start at most at this share of what the
// host took of them in the second before (as many, in a little more than a second). With fewer than
// kLeastEvidence taken, the refusal says nothing of a rate (the run had just begun, or such
// requests are rare): the pause and the window alone slow them down.
constexpr double kLimitMargin = 0.95;
constexpr std::size_t kLeastEvidence = 5;
// What was taken counts as evidence only when measured over this long at least (seconds):
// since the first answer of its kind and since the last pause.
constexpr double kLeastMeasure = 0.5;
// A later refusal cuts the rate it came at by a tenth (and meets a higher one taken halfway).
constexpr double kLimitCut = 0.9;
// The rate grows by this share of where it started each second, and the limit is lifted once
// it has doubled: the host is asked a little more often until it refuses again.
constexpr double kLimitGrowth = 0.002;

std::chrono::seconds GrowingPause(int streak) {
  const int doublings = std::clamp(streak - 1, 0, 16);
  return std::min<std::chrono::seconds>(std::chrono::seconds(1L << doublings), kMaxWait);
}

void DropOld(std::deque<Clock::time_point>& times, Clock::time_point now) {
  while (!times.empty() && now - times.front() >= std::chrono::seconds(1)) times.pop_front();
}

// The kind of a request: the first segment of its path ("/artikel/1/x" -> "artikel").
std::string_view LaneOf(std::string_view path) {
  const std::size_t from = path.starts_with('/') ? 1 : 0;
  const std::size_t to = path.find_first_of("/?#", from);
  return path.substr(from, to == std::string_view::npos ? std::string_view::npos : to - from);
}

Lane& LaneFor(Host& h, std::string_view path) {
  const std::string_view lane = LaneOf(path);
  const auto it = h.lanes.find(lane);
  if (it != h.lanes.end()) return it->second;
  return h.lanes.emplace(std::string(lane), Lane{}).first->second;
}

// The span (in seconds) within which the lane allows its count of starts at now; 0 when it
// has no limit (any more).
double SpanAt(Lane& lane, Clock::time_point now) {
  if (lane.count <= 0) return 0;
  const double grown = std::chrono::duration<double>(now - lane.since).count();
  const double growth = 1 + kLimitGrowth * std::max(0.0, grown);
  if (growth >= 2) {
    lane.count = 0;
    lane.started.clear();
    return 0;
  }
  return lane.base_span / growth;
}

// Sets the lane's limit to the rate (starts a second).
void LimitTo(Lane& lane, std::size_t count, double rate, Clock::time_point since) {
  lane.count = static_cast<int>(std::max<std::size_t>(count, 1));
  lane.base_span = static_cast<double>(lane.count) / rate;
  lane.since = since;
  lane.started.clear();
}

}  // namespace

std::optional<std::chrono::seconds> ParseRetryAfter(std::string_view value, std::time_t now) {
  const std::string_view v = text::TrimSpace(value);
  if (v.empty()) return std::nullopt;
  if (std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    long long seconds = 0;
    for (const char c : v) {
      seconds = std::min<long long>(seconds * 10 + (c - '0'), kFarAway.count());
    }
    return std::chrono::seconds(seconds);
  }
  // An HTTP date (IMF-fixdate, or the two obsolete forms), read by libcurl's date parser.
  const std::string date(v);
  const std::time_t at = curl_getdate(date.c_str(), nullptr);
  if (at == static_cast<std::time_t>(-1)) return std::nullopt;
  if (at <= now) return std::chrono::seconds(0);
  return std::min(std::chrono::seconds(at - now), kFarAway);
}

bool IsRefusal(long status, std::string_view retry_after) {
  if (status == 429) return true;
  return status == 503 && ParseRetryAfter(retry_after, std::time(nullptr)).has_value();
}

Verdict Judge(const std::string& host, std::string_view method, long status,
              std::string_view retry_after, Tries& tries, std::string_view path) {
  const std::optional<std::chrono::seconds> asked =
      ParseRetryAfter(retry_after, std::time(nullptr));
  const bool refusal = status == 429 || (status == 503 && asked);
  std::function<void(std::chrono::seconds)> notice;
  std::chrono::seconds pause{0};
  Verdict verdict = Verdict::kTaken;
  {
    std::lock_guard lock(g_mutex);
    Host& h = g_hosts[host];
    Lane& lane = LaneFor(h, path);
    if (!refusal) {
      h.streak = 0;
      const Clock::time_point now = Clock::now();
      DropOld(lane.taken, now);
      lane.taken.push_back(now);
      if (!lane.first) lane.first = now;
      // One more at once for every window's worth of answers taken.
      if (h.window > 0 && ++h.credits >= h.window) {
        ++h.window;
        h.credits = 0;
        if (h.window >= h.most) h.window = 0;
      }
      return Verdict::kTaken;
    }
    ++h.streak;
    h.last_refusal = status;
    pause = asked ? *asked : GrowingPause(h.streak);
    const Clock::time_point now = Clock::now();
    const Clock::time_point until = now + pause;
    const bool new_pause = h.resume <= now;
    const Clock::time_point last_pause_end = h.resume;
    if (until > h.resume) h.resume = until;
    if (new_pause) {
      // One halving per pause: the requests that were in flight with this one are refused
      // for the same reason.
      const int current = h.window > 0 ? h.window : h.most;
      h.window = std::max(1, current / 2);
      h.credits = 0;
      // What the host took of these in the second before (since the last pause, when that
      // ended within it: the pause is no measure of the host) is at most what it allows:
      // the first refusal keeps a little below it.
      DropOld(lane.taken, now);
      Clock::time_point from = std::max(now - std::chrono::seconds(1), last_pause_end);
      if (lane.first) from = std::max(from, *lane.first);
      const auto took = static_cast<std::size_t>(
          lane.taken.end() - std::lower_bound(lane.taken.begin(), lane.taken.end(), from));
      const double measured = std::chrono::duration<double>(now - from).count();
      // A second's count (a shop counts its requests per second), taken as it is when less
      // was measured: then it is what the host took at the least.
      const bool evidence = measured >= kLeastMeasure && took >= kLeastEvidence;
      const double took_rate = static_cast<double>(took) / std::max(measured, 1.0);
      const double span = SpanAt(lane, now);
      if (span > 0) {
        // A tenth less than the rate it came at, or a little less than what was taken when
        // the requests kept to the limit over the whole second: a refusal of some other
        // cause (the run waited on the ERP meanwhile) costs a tenth, no more. When more was
        // taken than the tenth less, halfway between the two.
        const auto span_now =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(span));
        const auto kept = static_cast<std::size_t>(
            std::count_if(lane.started.begin(), lane.started.end(),
                          [&](Clock::time_point t) { return now - t < span_now; }));
        const bool at_limit = kept >= static_cast<std::size_t>(lane.count) && measured >= 0.9;
        const double cut = kLimitCut * lane.count / span;
        double rate = cut;
        if (evidence && took_rate > cut) {
          rate = (took_rate + cut) / 2;
        } else if (evidence && at_limit) {
          rate = kLimitMargin * took_rate;
        }
        LimitTo(lane, static_cast<std::size_t>(std::lround(rate / kLimitMargin)), rate, h.resume);
      } else if (evidence) {
        LimitTo(lane, took, kLimitMargin * took_rate, h.resume);
      }
      if (pause >= kNoticeableWait && pause <= kMaxWait) notice = g_notice;
    }
    ++tries.refusals;
    const bool is_read = method == "GET" || method == "HEAD";
    if (status == 503 && !is_read) {
      verdict = Verdict::kGiveUp;
    } else if (tries.refusals >= kMaxRefusals || pause > kMaxWait ||
               tries.waited + pause > kMaxTotalWait) {
      verdict = Verdict::kGiveUp;
    } else {
      tries.waited += std::chrono::duration_cast<std::chrono::milliseconds>(pause);
      verdict = Verdict::kAgain;
    }
  }
  if (notice) {
    try {
      notice(pause);
    } catch (...) {
      // a notice that cannot be told keeps nobody waiting longer
    }
  }
  return verdict;
}

bool AwaitTurn(const std::string& host, Ending ending, std::string_view path) {
  t_last_cut = Cut::kNone;
  for (;;) {
    Clock::time_point until;
    const Clock::time_point now = Clock::now();
    {
      std::lock_guard lock(g_mutex);
      const auto it = g_hosts.find(host);
      if (it == g_hosts.end()) return true;
      Host& h = it->second;
      if (h.resume > now) {
        until = h.resume;
      } else {
        Lane& lane = LaneFor(h, path);
        const double span_seconds = SpanAt(lane, now);
        if (span_seconds <= 0) return true;
        const auto span = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(span_seconds));
        while (!lane.started.empty() && now - lane.started.front() >= span) {
          lane.started.pop_front();
        }
        if (static_cast<int>(lane.started.size()) < lane.count) {
          lane.started.push_back(now);
          return true;
        }
        until = lane.started.front() + span;
      }
    }
    if (until - now > kMaxWait) {
      t_last_cut = Cut::kTooLong;
      return false;
    }
    if ((ending == Ending::kAtCtrlC && interrupt::Requested()) || http::TransfersEnded()) {
      t_last_cut = Cut::kInterrupted;
      return false;
    }
    std::this_thread::sleep_for(std::min<Clock::duration>(until - now, kLookEvery));
  }
}

Cut LastCut() { return t_last_cut; }

int Window(const std::string& host, int most) {
  if (most <= 0) return most;
  std::lock_guard lock(g_mutex);
  const auto it = g_hosts.find(host);
  if (it == g_hosts.end()) return most;
  Host& h = it->second;
  h.most = most;
  if (h.window <= 0) return most;
  return std::clamp(h.window, 1, most);
}

long LastRefusal(const std::string& host) {
  std::lock_guard lock(g_mutex);
  const auto it = g_hosts.find(host);
  return it == g_hosts.end() ? 0 : it->second.last_refusal;
}

void OnLongWait(std::function<void(std::chrono::seconds)> notice) {
  std::lock_guard lock(g_mutex);
  g_notice = std::move(notice);
}

namespace testing {
void Reset() {
  std::lock_guard lock(g_mutex);
  g_hosts.clear();
}

std::chrono::milliseconds HeldFor(const std::string& host) {
  std::lock_guard lock(g_mutex);
  const auto it = g_hosts.find(host);
  if (it == g_hosts.end()) return std::chrono::milliseconds(0);
  const Clock::time_point now = Clock::now();
  if (it->second.resume <= now) return std::chrono::milliseconds(0);
  return std::chrono::duration_cast<std::chrono::milliseconds>(it->second.resume - now);
}
}  // namespace testing

}  // namespace orvandel::pace
