// orvandel-sim: the fake ERP (HTTP and HTTPS), the fake web shop and the fake update server
// in one program on 127.0.0.1, with the sample data, for the demo, the end-to-end journeys
// and trying failure paths by hand. Every request is logged in one line and, on request,
// appended to a record file as one JSON line.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"

namespace orvandel::simulator {

/// Fixed default ports: the demo program is built for the shop and update ports.
inline constexpr int kErpPort = 18080;
inline constexpr int kErpTlsPort = 18443;
inline constexpr int kShopPort = 18081;
inline constexpr int kUpdatePort = 18082;

/// Command-line options.
struct Options {
  int erp_port = kErpPort;  ///< 0: any free port
  int erp_tls_port = kErpTlsPort;
  int shop_port = kShopPort;
  int update_port = kUpdatePort;
  int latency_ms = 0;                   ///< added to every request of every peer
  int shop_rate = 0;                    ///< article pages a second, 429 beyond; 0: any
  std::vector<std::string> erp_faults;  ///< as given, each checked by ParseOptions
  std::vector<std::string> shop_faults;
  std::vector<std::string> update_faults;
  std::string record_file;    ///< empty: no record
  std::string update_dir;     ///< folder served as the update folder
  std::string tls_cert_file;  ///< empty: a certificate is made at start
  std::string tls_key_file;
  std::string write_demo_config;  ///< folder: write the demo configuration there and end
  /// Faults drawn per request, the catalogue's size and the ERP's articles at the start
  /// (sim/common/faults.h); empty: none. The ERP over HTTP then also answers the test-only
  /// route "GET /sim/zustand" (what it holds, the faults injected, the shop's articles).
  std::string soak;
  bool help = false;
};

/// Parses the arguments (without the program name); the error names the bad one.
Result<Options> ParseOptions(const std::vector<std::string>& args);
/// The help text.
std::string Usage();

/// One request as the record file keeps it.
struct Recorded {
  std::string peer;  ///< "erp", "erp-tls", "shop" or "update"
  std::string method;
  std::string path;
  std::string query;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int status = 0;  ///< 0 when the connection was dropped
  /// ERP: the modules of the session the request ran in (none: it ran in no session of the
  /// ERP) and how many sessions were open after it.
  std::optional<std::vector<std::string>> modules{};
  int live_sessions = 0;
  /// Shop: the users logged in after the request.
  std::optional<std::vector<std::string>> logged_in{};
};

/// The record's JSON line (without the line feed): {"peer","method","path","query",
/// "headers":[[name,value],...],"body","status","session"}. "session" is, for the ERP,
/// {"modules":[...] or null,"live":N}; for the shop {"logged_in":[user,...]}; not written for
/// the update server.
std::string RecordLine(const Recorded& r);
/// The log line (without the line feed): time, peer, method, path and query, status. The
/// value of a "key" query parameter (the REST API password digest) is not shown.
std::string LogLine(const Recorded& r, const std::string& time_of_day);

/// Writes DIR/config-alltron.json for the demo accounts, pointing at the simulator's ERP
/// over plain HTTP on the given port, through the configuration store (secrets protected).
/// Refuses when the file exists.
Error WriteDemoConfig(const std::string& dir, int erp_port);

/// The peers of one simulator run. Start binds every port (or fails and leaves nothing
/// running); requests are logged to out from the peers' threads until Stop.
class Simulator {
 public:
  Simulator(std::ostream& out, std::ostream& err);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  /// Starts the peers with the options (the options must have passed ParseOptions).
  Error Start(const Options& options);
  /// Stops every peer and removes the certificate made at start. Safe to call twice.
  void Stop();
  /// Lifts every fault of the shop (its pages are served as usual from now on).
  void ClearShopFaults();
  /// Where each peer listens, the demo accounts and the faults, ending with "Bereit.".
  void Describe(std::ostream& out) const;

  int erp_port() const;      ///< 0 when the ERP is not running
  int erp_tls_port() const;  ///< 0 when the ERP is not running
  int shop_port() const;     ///< 0 when the shop is not running
  int update_port() const;   ///< 0 when the update server is not running

 private:
  struct Impl;
  Error StartPeers();
  std::unique_ptr<Impl> impl_;
};

/// Runs the peers until stop becomes true: prints the description to out, then one log
/// line per request; problems to err. Whenever clear_shop_faults is set, the shop's faults
/// are lifted (and the flag reset). Returns the exit status.
int Run(const Options& options, const std::atomic<bool>& stop, std::ostream& out, std::ostream& err,
        std::atomic<bool>* clear_shop_faults = nullptr);

}  // namespace orvandel::simulator
