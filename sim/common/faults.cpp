/*
 * Turns a seed and a set of rates into repeatable disturbances of the fake ERP and the fake shop.
 * Settings are read from text, and each qualifying request then gets a 64-bit draw from which all
 * choices about it are derived by salt. ERP requests pass through Serve, which injects the fault
 * around the callback that carries the request out, while the shop functions only return what was
 * drawn. The repeat counters, the fault counts and the stop flag share one mutex; the settings are
 * constant and are read without it.
 */
#include "sim/common/faults.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <vector>

#include "base/text.h"

namespace orvandel::sim {

namespace {

constexpr std::string_view kApiPrefix = "/pxapi/v2/";

// Every step is invertible, so different inputs never give the same output. Adding the constant
// first keeps an input of zero from staying zero.
std::uint64_t Mix(std::uint64_t x) {  // splitmix64's finaliser
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// The incoming h shifts the start value, so another seed changes the hash of every text. The cast
// keeps bytes above 0x7f from being sign-extended into the upper bits.
std::uint64_t HashText(std::string_view text, std::uint64_t h) {  // FNV-1a
  h ^= 0xcbf29ce484222325ULL;
  for (const char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

// The number must fill the whole text, so "0.5x" and an empty value fail; NaN fails both
// comparisons.
bool ParseRate(std::string_view text, double& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && out >= 0 && out <= 1;
}

// Number is deduced from both out and high, so the two must have the same type; this is why
// callers write std::size_t{100000} for the size fields.
template <typename Number>
bool ParseNumber(std::string_view text, Number& out, Number high) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && out <= high;
}

// The login and the logout are never disturbed: a session whose login answer was lost cannot
// be ended by the program, and one whose logout was lost not by anyone.
bool Disturbable(const HttpRequest& req) {
  if (!req.path.starts_with(kApiPrefix)) return false;
  const std::string_view endpoint = std::string_view(req.path).substr(kApiPrefix.size());
  return !text::EqualsIgnoringAsciiCase(endpoint, "PRO/Login");
}

HttpReply Dropped() {
  HttpReply reply;
  reply.status = 0;
  reply.drop = true;
  return reply;
}

}  // namespace

// An empty spec gives the defaults, and a repeated key takes its last value. On an error the
// settings read up to then are returned beside it.
Result<SoakSettings> ParseSoakSettings(std::string_view spec) {
  SoakSettings s;
  std::size_t start = 0;
  while (start < spec.size()) {
    // Without a further comma, find gives npos, which min cuts to the end of the text. For
    // "seed=7,erp=0.2" the first comma is at 6, so the next item starts at 7.
    const std::size_t comma = std::min(spec.find(',', start), spec.size());
    const std::string_view item = spec.substr(start, comma - start);
    start = comma + 1;
    const std::size_t eq = item.find('=');
    const std::string_view key = item.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? "" : item.substr(eq + 1);
    // Stays false for an unknown key, so that case and a bad value end in the same error.
    bool ok = false;
    if (key == "seed") ok = ParseNumber(value, s.seed, UINT64_MAX);
    if (key == "erp") ok = ParseRate(value, s.erp_rate);
    if (key == "shop") ok = ParseRate(value, s.shop_rate);
    if (key == "slow-ms") ok = ParseNumber(value, s.slow_ms, 600000);
    if (key == "refuse-ms") ok = ParseNumber(value, s.refuse_ms, 60000);
    if (key == "existing") ok = ParseRate(value, s.existing);
    if (key == "catalogue") ok = ParseNumber(value, s.catalogue, std::size_t{100000});
    if (key == "own") ok = ParseNumber(value, s.own, std::size_t{100000});
    if (key == "pages") ok = ParseNumber(value, s.pages, std::size_t{100000});
    if (key == "churn") {
      ok = value == "0" || value == "1";
      s.churn = value == "1";
    }
    if (key == "throttle") ok = ParseRate(value, s.throttle_rate);
    if (key == "uneven-ms") ok = ParseNumber(value, s.uneven_ms, 60000);
    if (!ok) return {s, Errorf("Ungültige Angabe im Dauertest: {}", item)};
  }
  return {s, Error()};
}

std::string_view ErpFaultName(ErpFault fault) {
  switch (fault) {
    case ErpFault::kNone:
      return "none";
    case ErpFault::kDropBefore:
      return "erp-drop-before";
    case ErpFault::kDropAfter:
      return "erp-drop-after";
    case ErpFault::kStatus500:
      return "erp-500";
    case ErpFault::kStatus503:
      return "erp-503";
    case ErpFault::kSlow:
      return "erp-slow";
    case ErpFault::kRestart:
      return "erp-refuse-next";
  }
  return "";
}

FaultPlan::FaultPlan(SoakSettings settings) : settings_(settings) {}

// Each call advances the counter of its key, so a resent request gets a fresh draw. The peer name
// is part of the key, which keeps the different kinds of shop draws from moving each other's
// counters.
std::uint64_t FaultPlan::Draw(std::string_view peer, std::string_view method,
                              std::string_view target) {
  const std::string key = std::string(peer) + " " + std::string(method) + " " + std::string(target);
  std::uint64_t seen = 0;
  {
    std::lock_guard lock(mutex_);
    seen = static_cast<std::uint64_t>(seen_[key]++);
  }
  return Mix(HashText(key, Mix(settings_.seed)) ^ Mix(seen));
}

// Keeps the top 53 bits, which a double holds exactly, and scales them to at least 0 and below 1.
// A rate of 1 therefore always hits. Different salts give separate values from one draw without
// touching a counter.
double FaultPlan::Uniform(std::uint64_t draw, int salt) {
  const std::uint64_t h = Mix(draw ^ Mix(static_cast<std::uint64_t>(salt) + 0x51ed2701ULL));
  return static_cast<double>(h >> 11) * 0x1.0p-53;
}

// Takes the mutex itself, so it must not be called with the mutex held.
void FaultPlan::Count(const std::string& kind) {
  std::lock_guard lock(mutex_);
  ++counts_[kind];
}

// Sets draw only when the request qualifies and the rate is above zero; Serve reuses it with salt
// 2.
ErpFault FaultPlan::DrawErp(const HttpRequest& req, std::uint64_t& draw) {
  if (!Disturbable(req) || settings_.erp_rate <= 0) return ErpFault::kNone;
  draw = Draw("erp", req.method, req.target);
  if (Uniform(draw, 0) >= settings_.erp_rate) return ErpFault::kNone;
  constexpr ErpFault kKinds[] = {ErpFault::kDropBefore, ErpFault::kDropAfter, ErpFault::kStatus500,
                                 ErpFault::kStatus503,  ErpFault::kSlow,      ErpFault::kRestart};
  const double pick = Uniform(draw, 1);
  // A pick of 0.5 gives index 3, kStatus503. Because pick stays below 1, the index never passes 5.
  const ErpFault fault = kKinds[static_cast<std::size_t>(pick * std::size(kKinds))];
  Count(std::string(ErpFaultName(fault)));
  return fault;
}

// True when the full time passed, false when Release ended it. The wait gives up the mutex, so
// other requests can draw and count meanwhile.
bool FaultPlan::Wait(std::chrono::milliseconds ms) {
  std::unique_lock lock(mutex_);
  return !released_.wait_for(lock, ms, [this] { return stopping_; });
}

void FaultPlan::Release() {
  {
    // Setting the flag under the mutex keeps a waiter from missing the wake-up between its test
    // and its sleep. It is never reset, so later waits end at once too.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  released_.notify_all();
}

HttpReply FaultPlan::Serve(const HttpRequest& req, HttpServer& server,
                           const std::function<HttpReply()>& answer) {
  std::uint64_t draw = 0;
  const ErpFault fault = DrawErp(req, draw);
  // A dropped connection is, half of the time, the ERP's service restarting: for a moment
  // no connection is taken, so a client's resend on a new connection is refused.
  const bool restart =
      fault == ErpFault::kRestart ||
      ((fault == ErpFault::kDropBefore || fault == ErpFault::kDropAfter) && Uniform(draw, 2) < 0.5);
  // A drop that also restarts is counted under both kinds, so the counts can add up to more than
  // the disturbed requests.
  if (restart && fault != ErpFault::kRestart) Count(std::string(ErpFaultName(ErpFault::kRestart)));
  const auto refuse = [&] {
    if (restart) server.RefuseConnectionsFor(std::chrono::milliseconds(settings_.refuse_ms));
  };
  switch (fault) {
    case ErpFault::kDropBefore:
      refuse();
      return Dropped();
    case ErpFault::kStatus500: {
      HttpReply reply;
      reply.status = 500;
      reply.headers.push_back({"Content-Type", "application/json; charset=utf-8"});
      reply.body =
          R"({"Type":"INTERNAL_ERROR","Message":"Ein unerwarteter Fehler ist aufgetreten.","Fields":[]})";
      return reply;
    }
    case ErpFault::kStatus503: {
      HttpReply reply;
      reply.status = 503;
      reply.headers.push_back({"Content-Type", "text/html; charset=utf-8"});
      reply.body =
          "<!DOCTYPE html>\n<html><head><title>503 Service Unavailable</title></head><body>"
          "<h1>Service Unavailable</h1></body></html>\n";
      return reply;
    }
    default:
      break;
  }
  // The faults handled above have returned without running the callback; from here on the request
  // has been carried out, even if its reply is then dropped.
  HttpReply reply = answer();
  if (fault == ErpFault::kDropAfter) {
    refuse();
    return Dropped();
  }
  if (fault == ErpFault::kSlow && !Wait(std::chrono::milliseconds(settings_.slow_ms))) {
    return Dropped();
  }
  if (fault == ErpFault::kRestart) {
    reply.close_after = true;
    refuse();
  }
  return reply;
}

// The path decides whether a request qualifies, the target identifies it for the draw. Requests
// that do not qualify leave the counters alone.
int FaultPlan::DrawShop(std::string_view method, std::string_view path, std::string_view target) {
  if (settings_.shop_rate <= 0) return 0;
  if (!path.starts_with("/artikel/") && path != "/json/searchSuggestion") return 0;
  const std::uint64_t draw = Draw("shop", method, target);
  if (Uniform(draw, 0) >= settings_.shop_rate) return 0;
  const int status = Uniform(draw, 1) < 0.5 ? 500 : 503;
  Count("shop-" + std::to_string(status));
  return status;
}

// Draws under its own peer name, so its outcome is separate from that of DrawShop for the same
// request.
FaultPlan::ShopRefusal FaultPlan::DrawShopRefusal(std::string_view method, std::string_view path,
                                                  std::string_view target) {
  ShopRefusal refusal;
  if (settings_.throttle_rate <= 0) return refusal;
  if (!path.starts_with("/artikel/") && path != "/json/searchSuggestion") return refusal;
  const std::uint64_t draw = Draw("shop-refusal", method, target);
  if (Uniform(draw, 0) >= settings_.throttle_rate) return refusal;
  refusal.status = Uniform(draw, 1) < 0.5 ? 429 : 503;
  const bool as_date = Uniform(draw, 2) < 0.5;
  if (as_date) {
    // Two seconds ahead: a date counts whole seconds, so the pause is one to two of them.
    const std::time_t at = std::time(nullptr) + 2;
    refusal.retry_after = fmt::format("{:%a, %d %b %Y %H:%M:%S} GMT", fmt::gmtime(at));
  } else {
    refusal.retry_after = "1";
  }
  Count(fmt::format("shop-{}-retry-after-{}", refusal.status, as_date ? "date" : "seconds"));
  return refusal;
}

int FaultPlan::DrawShopPageTime(std::string_view method, std::string_view path,
                                std::string_view target) {
  if (settings_.uneven_ms <= 0 || !path.starts_with("/artikel/")) return 0;
  // The first uniform can be 0, whose logarithm is infinite, hence its lower limit of 1e-12.
  const std::uint64_t draw = Draw("shop-time", method, target);
  // Lognormal around the median (Box-Muller from two uniforms), cut to a quarter of it
  // below and eight times it above: most pages near the median, a few far slower.
  const double u1 = std::max(Uniform(draw, 0), 1e-12);
  const double u2 = Uniform(draw, 1);
  const double normal = std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * 3.14159265358979 * u2);
  const double median = settings_.uneven_ms;
  // With a median of 1000, a normal value of 0 gives 1000 ms and 2 gives about 4953, which counts
  // as slow; -2 would give about 202 and is raised to 250.
  const double ms = std::clamp(median * std::exp(0.8 * normal), median / 4, median * 8);
  if (ms >= median * 3) Count("shop-slow-page");
  return static_cast<int>(ms);
}

// Returns a copy made under the mutex, so the caller can read it while requests go on counting.
std::map<std::string, int> FaultPlan::Counts() const {
  std::lock_guard lock(mutex_);
  return counts_;
}

}  // namespace orvandel::sim
