#include "net/pace.h"

#include <curl/curl.h>

#include <algorithm>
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

struct Host {
  Clock::time_point resume{};  // no request to the host starts before
  int streak = 0;              // refusals in a row, for the growing pause without Retry-After
  int window = 0;              // requests at once; 0: as many as the caller allows
  int credits = 0;             // answers taken at this window
  int most = 5;                // the caller's limit, as last asked
  long last_refusal = 0;
};

std::mutex g_mutex;  // guards the two below
std::map<std::string, Host> g_hosts;
std::function<void(std::chrono::seconds)> g_notice;

thread_local Cut t_last_cut = Cut::kNone;

// How often a wait looks for Ctrl+C and the end of all transfers.
constexpr auto kLookEvery = std::chrono::milliseconds(50);
// Beyond any pause a host may ask for; keeps the arithmetic far from overflow.
constexpr std::chrono::seconds kFarAway{10L * 365 * 24 * 3600};

std::chrono::seconds GrowingPause(int streak) {
  const int doublings = std::clamp(streak - 1, 0, 16);
  return std::min<std::chrono::seconds>(std::chrono::seconds(1L << doublings), kMaxWait);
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
              std::string_view retry_after, Tries& tries) {
  const std::optional<std::chrono::seconds> asked =
      ParseRetryAfter(retry_after, std::time(nullptr));
  const bool refusal = status == 429 || (status == 503 && asked);
  std::function<void(std::chrono::seconds)> notice;
  std::chrono::seconds pause{0};
  Verdict verdict = Verdict::kTaken;
  {
    std::lock_guard lock(g_mutex);
    Host& h = g_hosts[host];
    if (!refusal) {
      h.streak = 0;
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
    if (until > h.resume) h.resume = until;
    if (new_pause) {
      // One halving per pause: the requests that were in flight with this one are refused
      // for the same reason.
      const int current = h.window > 0 ? h.window : h.most;
      h.window = std::max(1, current / 2);
      h.credits = 0;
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

bool AwaitTurn(const std::string& host, Ending ending) {
  t_last_cut = Cut::kNone;
  for (;;) {
    Clock::time_point resume;
    {
      std::lock_guard lock(g_mutex);
      const auto it = g_hosts.find(host);
      if (it == g_hosts.end()) return true;
      resume = it->second.resume;
    }
    const Clock::time_point now = Clock::now();
    if (resume <= now) return true;
    if (resume - now > kMaxWait) {
      t_last_cut = Cut::kTooLong;
      return false;
    }
    if ((ending == Ending::kAtCtrlC && interrupt::Requested()) || http::TransfersEnded()) {
      t_last_cut = Cut::kInterrupted;
      return false;
    }
    std::this_thread::sleep_for(std::min<Clock::duration>(resume - now, kLookEvery));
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
