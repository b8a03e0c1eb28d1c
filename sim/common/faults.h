// Faults drawn at random for a soak: each request to the fake ERP or to the shop's pages may
// fail in one of the ways a real peer fails, decided by a seed and rates. The draw for a
// request depends only on the seed, the request (method and target) and how often the same
// request came before, so that a seed gives the same faults however the threads of a run
// interleave. The faults injected are counted by kind.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"
#include "sim/erp/http_server.h"

namespace orvandel::sim {

/// The settings of a soak run of the fakes.
struct SoakSettings {
  std::uint64_t seed = 0;
  double erp_rate = 0;        ///< share of the ERP's requests that fail (login and logout never)
  double shop_rate = 0;       ///< share of the shop's article pages and searches that fail
  int slow_ms = 1500;         ///< how late a slow ERP answer comes
  int refuse_ms = 150;        ///< how long a restarting ERP refuses new connections
  double existing = 0;        ///< share of the catalogue the ERP holds at the start, out of date
  std::size_t catalogue = 0;  ///< articles the shop offers (0: the sample catalogue)
  /// the reseller's own articles the ERP holds besides (some with a number that is only the
  /// start of a shop number); with them a third of the shop's articles held are up to date
  std::size_t own = 0;
  /// article pages shown changed, as after a change of the shop (a row added or removed, a
  /// label or element renamed, ...); which ones and how is drawn from the seed
  std::size_t pages = 0;
  /// The ERP's list changes while a run works on it: when the first article is read on its
  /// own (the list read before), one article is deleted, one renamed and one created; and
  /// one of the shop's articles is held under both spellings (" N" and "N") from the start.
  bool churn = false;
  /// share of the shop's article pages and searches refused for too many requests: 429 or
  /// 503, with a Retry-After in seconds or as an HTTP date
  double throttle_rate = 0;
  /// median time of an article page in ms, drawn per page from a long-tailed distribution
  /// (lognormal, a quarter of the median to eight times it); 0: pages come at once
  int uneven_ms = 0;
};

/// Reads "seed=N,erp=R,shop=R,slow-ms=N,refuse-ms=N,existing=R,catalogue=N,own=N,pages=N,
/// churn=0|1,throttle=R,uneven-ms=N" (any subset, in any order); the error names the bad item.
Result<SoakSettings> ParseSoakSettings(std::string_view spec);

/// What happens to one ERP request.
enum class ErpFault {
  kNone,
  kDropBefore,  ///< the connection is closed before the request is carried out
  kDropAfter,   ///< carried out, then the connection is closed without an answer
  kStatus500,   ///< not carried out, answered 500 with an error object
  kStatus503,   ///< not carried out, answered 503 with an HTML page
  kSlow,        ///< carried out, the answer comes slow_ms late
  kRestart,     ///< answered, then the connection is closed and new ones are refused
};

/// The faults of one soak run, shared by the fakes; thread-safe.
class FaultPlan {
 public:
  explicit FaultPlan(SoakSettings settings);

  const SoakSettings& settings() const { return settings_; }

  /// Answers an ERP request through the fault drawn for it: answer carries it out, server is
  /// the ERP's own (it refuses connections for a restart).
  HttpReply Serve(const HttpRequest& req, HttpServer& server,
                  const std::function<HttpReply()>& answer);
  /// The status a shop page or search fails with, 0 when it does not.
  int DrawShop(std::string_view method, std::string_view path, std::string_view target);
  /// A refusal of a shop page or search for too many requests, as drawn for it.
  struct ShopRefusal {
    int status = 0;             ///< 429 or 503; 0: the request is not refused
    std::string retry_after{};  ///< "1", or an HTTP date two seconds ahead
  };
  /// Draws whether the shop refuses the request for too many requests (throttle_rate).
  ShopRefusal DrawShopRefusal(std::string_view method, std::string_view path,
                              std::string_view target);
  /// How long an article page takes (uneven_ms), 0 for other requests.
  int DrawShopPageTime(std::string_view method, std::string_view path, std::string_view target);

  /// The faults injected so far, by kind ("erp-drop-before", "shop-503", ...).
  std::map<std::string, int> Counts() const;
  /// Ends every wait of a slow answer at once (the fakes are stopping).
  void Release();

 private:
  // The request's draw: from the seed, the request and how often it came before.
  std::uint64_t Draw(std::string_view peer, std::string_view method, std::string_view target);
  static double Uniform(std::uint64_t draw, int salt);
  ErpFault DrawErp(const HttpRequest& req, std::uint64_t& draw);
  void Count(const std::string& kind);
  bool Wait(std::chrono::milliseconds ms);

  const SoakSettings settings_;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool stopping_ = false;
  std::map<std::string, int> seen_;  // how often each request came so far
  std::map<std::string, int> counts_;
};

/// The fault's name as counted.
std::string_view ErpFaultName(ErpFault fault);

}  // namespace orvandel::sim
