// The fakes in a child process, so that a scenario's memory and CPU figures are the
// importer's alone: the child writes the two ports to a pipe and serves until the parent
// closes its end of a second one; then it writes the connections and TLS handshakes each fake
// counted, and how the shop served its pages under drawn times, to the first pipe and ends.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "alltron/alltron.h"
#include "bench/bench_util.h"
#include "configurator/file.h"
#include "configurator/record.h"
#include "erprest/client.h"
#include "net/scrape.h"
#include "searchsuggestion/searchsuggestion.h"
#include "sim/erp/fake_erp.h"
#include "sim/fakes_config.h"
#include "sim/shop/drawn_delays.h"
#include "sim/shop/fake_shop.h"

namespace orvandel::bench {

/// What one fake counted: connections accepted, TLS handshakes and the resumed ones among them.
struct ConnectionCounts {
  int connections = 0;
  int handshakes = 0;
  int resumed = 0;
  int full() const { return handshakes - resumed; }
};

/// How the shop served its article pages under drawn times (all 0 without them): the span
/// from the first page's arrival to the last one's answer, and the least span the very times
/// it drew allow five slots that start a page the moment one ends, in the order the pages
/// came.
struct PageTiming {
  std::int64_t pages = 0;
  double span_ms = 0;
  std::int64_t greedy_floor_ms = 0;
  int at_once = 0;  ///< the most pages answered at the same moment
};

/// The child serving the fakes; ports 0 when it did not start.
struct ForkedFakes {
  pid_t pid = -1;
  int hold_fd = -1;
  int report_fd = -1;
  int shop_port = 0;
  int erp_port = 0;
  ConnectionCounts shop;  ///< known after Stop
  ConnectionCounts erp;   ///< known after Stop
  PageTiming pages;       ///< known after Stop

  /// Ends the child, reads what the fakes counted and waits for it.
  void Stop() {
    if (hold_fd >= 0) close(hold_fd);
    hold_fd = -1;
    if (report_fd >= 0) {
      std::string text;
      char buf[128];
      ssize_t got;
      while ((got = read(report_fd, buf, sizeof buf)) > 0)
        text.append(buf, static_cast<std::size_t>(got));
      close(report_fd);
      report_fd = -1;
      std::istringstream(text) >> shop.connections >> shop.handshakes >> shop.resumed >>
          erp.connections >> erp.handshakes >> erp.resumed >> pages.pages >> pages.span_ms >>
          pages.greedy_floor_ms >> pages.at_once;
    }
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    pid = -1;
  }
};

/// In the child: starts both fakes, reports their ports and serves until the parent is done.
[[noreturn]] inline void ServeUntilClosed(sim::FakeShop& shop, sim::FakeErp& erp, int ports_fd,
                                          int hold_fd) {
  if (shop.Start() || erp.Start()) _exit(2);
  const std::string ports = std::to_string(shop.Port()) + " " + std::to_string(erp.port()) + "\n";
  if (write(ports_fd, ports.data(), ports.size()) != static_cast<ssize_t>(ports.size())) _exit(3);
  char byte;
  while (read(hold_fd, &byte, 1) > 0) {
  }
  const std::vector<sim::TimedPage> pages = shop.PageTimes();
  std::vector<int> drawn;
  drawn.reserve(pages.size());
  for (const sim::TimedPage& p : pages) drawn.push_back(p.delay_ms);
  const std::string counts =
      std::to_string(shop.Connections()) + " " + std::to_string(shop.TlsHandshakes()) + " " +
      std::to_string(shop.ResumedTlsHandshakes()) + " " + std::to_string(erp.Connections()) + " " +
      std::to_string(erp.TlsHandshakes()) + " " + std::to_string(erp.ResumedTlsHandshakes()) + " " +
      std::to_string(pages.size()) + " " + std::to_string(sim::PageSpanMs(pages)) + " " +
      std::to_string(sim::GreedyFloorMs(drawn, alltron::kShopParallelism)) + " " +
      std::to_string(sim::PagesAtOnce(pages)) + "\n";
  if (write(ports_fd, counts.data(), counts.size()) != static_cast<ssize_t>(counts.size())) {
    _exit(3);
  }
  close(ports_fd);
  shop.Stop();
  erp.Stop();
  _exit(0);
}

/// How long the shop takes for its pages and searches: fixed times, or, with a seed, times
/// drawn from a long tail (sim::LongTailPageTimes and LongTailSearchTimes) in their place.
struct ShopTimes {
  int page_delay_ms = 0;
  int search_delay_ms = 0;
  std::optional<std::uint64_t> long_tail_seed;
};

/// The shop's times from the flags --page-delay-ms (default_page_ms), --search-delay-ms (0)
/// and --long-tail SEED.
inline ShopTimes ShopTimesFromFlags(int argc, char** argv, int default_page_ms) {
  ShopTimes times;
  times.page_delay_ms =
      std::stoi(Flag(argc, argv, "--page-delay-ms", std::to_string(default_page_ms)));
  times.search_delay_ms = std::stoi(Flag(argc, argv, "--search-delay-ms", "0"));
  if (HasFlag(argc, argv, "--long-tail")) {
    times.long_tail_seed = std::stoull(Flag(argc, argv, "--long-tail", "1"));
  }
  return times;
}

/// In the child: the shop over HTTPS with the catalogue's pages and its search suggestions
/// answered after the times, the ERP over HTTPS with the sample data, filled by fill,
/// answering after erp_delay ms; each new connection after connect_delay ms. Serves until the
/// parent is done.
template <typename Fill>
[[noreturn]] void ServeSlowFakesOverHttps(const std::vector<sim::ShopArticle>& catalogue,
                                          const ShopTimes& times, int erp_delay, int connect_delay,
                                          int ports_fd, int hold_fd, Fill fill) {
  sim::FakeShop shop(catalogue);
  shop.ServeTls(CertFile("server.pem"), CertFile("server.key"));
  shop.SetConnectDelay(connect_delay);
  if (times.long_tail_seed) {
    shop.SetDrawnDelays(sim::LongTailPageTimes(*times.long_tail_seed),
                        sim::LongTailSearchTimes(*times.long_tail_seed));
  } else {
    // Pages answered at once need no fault: a fault per page makes every other request
    // look through all of them.
    if (times.page_delay_ms > 0) {
      for (const auto& a : catalogue) {
        shop.SetFault(a.Link(), sim::PageFault{.delay_ms = times.page_delay_ms});
      }
    }
    if (times.search_delay_ms > 0) {
      shop.SetFault("/json/searchSuggestion", sim::PageFault{.delay_ms = times.search_delay_ms});
    }
  }
  sim::FakeErp erp(sim::FakeErp::Setup{.tls = true,
                                       .cert_file = CertFile("server.pem"),
                                       .key_file = CertFile("server.key"),
                                       .sample_data = true});
  fill(erp);
  erp.SetDelay(std::chrono::milliseconds(erp_delay));
  erp.SetConnectDelay(std::chrono::milliseconds(connect_delay));
  ServeUntilClosed(shop, erp, ports_fd, hold_fd);
}

/// Makes a fresh folder from the template (mkdtemp's), enters it and writes there the
/// configuration of a run against the forked fakes (the ERP on erp_port); every client trusts
/// the test CA. False, told on standard error, when the folder cannot be made.
inline bool EnterRunFolder(char* folder_template, int erp_port) {
  if (mkdtemp(folder_template) == nullptr || chdir(folder_template) != 0) {
    std::perror("folder");
    return false;
  }
  configurator::ResetStore();
  sim::ConfigureForFakes("https://127.0.0.1", erp_port);
  configurator::WriteConfig();
  configurator::ResetStore();
  erprest::testing::UseCaFile(CertFile("ca.pem"));
  scrape::testing::UseCaFile(CertFile("ca.pem"));
  searchsuggestion::testing::UseCaFile(CertFile("ca.pem"));
  return true;
}

/// The CPU seconds (user and system) this process has used so far.
inline double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

/// Forks (call it before any thread exists) a child running serve(ports_fd, hold_fd), which
/// ends in ServeUntilClosed.
template <typename Serve>
ForkedFakes ForkFakes(Serve serve) {
  ForkedFakes fakes;
  int ports_pipe[2];
  int hold_pipe[2];
  if (pipe(ports_pipe) != 0 || pipe(hold_pipe) != 0) {
    std::perror("pipe");
    return fakes;
  }
  fakes.pid = fork();
  if (fakes.pid < 0) {
    std::perror("fork");
    return fakes;
  }
  if (fakes.pid == 0) {
    close(ports_pipe[0]);
    close(hold_pipe[1]);
    serve(ports_pipe[1], hold_pipe[0]);
    _exit(4);
  }
  close(ports_pipe[1]);
  close(hold_pipe[0]);
  fakes.hold_fd = hold_pipe[1];
  fakes.report_fd = ports_pipe[0];
  // The ports line; the counts follow on the same pipe when the child ends.
  std::string ports;
  char c;
  while (read(fakes.report_fd, &c, 1) == 1 && c != '\n') ports += c;
  std::istringstream(ports) >> fakes.shop_port >> fakes.erp_port;
  return fakes;
}

}  // namespace orvandel::bench
