// A batch import from the command line against the fakes (which run in a child process, so
// the figures are the importer's alone): N article numbers from a list file are found through
// the shop's suggestions, their pages read (each answered after a delay) and written to the
// ERP (each answer after a delay), both over HTTPS, where setting up a connection costs two
// round trips of C ms (TCP, then TLS). Prints peak memory, wall time against the ideal (pages
// five at a time, then the ERP requests one at a time; suggestions undelayed), the floor of
// a run that writes while it reads (the longer of the two alone, each over kept-alive
// connections), the connections and TLS handshakes (full and resumed) each fake counted, and
// CPU time per article. With --long-tail SEED the pages and searches take times drawn from a
// long tail instead (median 250 ms and 120 ms), and the page span as the shop saw it is held
// against the greedy floor of the very times drawn (five slots, each page started the moment
// one ends).
//
//   --articles N --page-delay-ms D --erp-delay-ms E --connect-delay-ms C --long-tail SEED
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "alltron/alltron.h"
#include "bench/bench_util.h"
#include "bench/forked_fakes.h"
#include "bench/pages.h"
#include "cli/cli.h"
#include "sim/erp/fake_erp.h"
#include "sim/shop/fake_shop.h"

namespace orvandel::bench {
namespace {

// The child: serves the fakes until the parent closes its end of the pipe.
[[noreturn]] void ServeFakes(std::size_t n, const ShopTimes& times, int erp_delay,
                             int connect_delay, int ports_fd, int hold_fd) {
  ServeSlowFakesOverHttps(LargeCatalogue(n), times, erp_delay, connect_delay, ports_fd, hold_fd,
                          [](sim::FakeErp&) {});
}

}  // namespace
}  // namespace orvandel::bench

int main(int argc, char** argv) {
  using namespace orvandel;
  using namespace orvandel::bench;
  const std::size_t n = std::stoul(Flag(argc, argv, "--articles", "50"));
  const ShopTimes times = ShopTimesFromFlags(argc, argv, 200);
  const int page_delay = times.page_delay_ms;
  const int erp_delay = std::stoi(Flag(argc, argv, "--erp-delay-ms", "20"));
  const int connect_delay = std::stoi(Flag(argc, argv, "--connect-delay-ms", "20"));

  // Fork before any thread exists.
  ForkedFakes fakes = ForkFakes([&](int ports_fd, int hold_fd) {
    ServeFakes(n, times, erp_delay, connect_delay, ports_fd, hold_fd);
  });
  const int erp_port = fakes.erp_port;
  const int shop_port = fakes.shop_port;
  if (shop_port == 0 || erp_port == 0) {
    std::cerr << "the fakes did not start\n";
    return 1;
  }

  // The run's folder holds its configuration and the list of numbers.
  char folder[] = "/tmp/orvandel-batch-XXXXXX";
  if (!EnterRunFolder(folder, erp_port)) return 1;
  {
    std::ofstream list("liste.txt");
    for (const auto& a : LargeCatalogue(n)) list << a.id << "\n";
  }

  NullBuffer sink;
  std::ostream null_out(&sink);
  std::istringstream in;
  const cli::Environment env{"https://shop.alltron.localhost:" + std::to_string(shop_port),
                             "bench",
                             in,
                             null_out,
                             null_out,
                             false,
                             false};
  const double cpu_before = CpuSeconds();
  const auto start = Clock::now();
  const int status = cli::Run({"import", "--file", "liste.txt", "--report", "bericht.csv"}, env);
  const double wall = MillisSince(start);
  const double cpu = CpuSeconds() - cpu_before;
  fakes.Stop();

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Each phase sets up its connections once (in parallel for the shop): a TCP and a TLS
  // round trip.
  const double setup = 2.0 * connect_delay;
  // Under drawn times, the least the pages can take is their greedy floor.
  const double pages_ideal =
      times.long_tail_seed
          ? static_cast<double>(fakes.pages.greedy_floor_ms) + setup
          : std::ceil(static_cast<double>(n) / alltron::kShopParallelism) * page_delay + setup;
  const double erp_ideal = static_cast<double>(1 + 2 * n + 1) * erp_delay + setup;
  ResultLine("batch_import")
      .Int("articles", static_cast<std::int64_t>(n))
      .Int("exit_status", status)
      .Int("connect_delay_ms", connect_delay)
      .Int("shop_connections", fakes.shop.connections)
      .Int("shop_full_handshakes", fakes.shop.full())
      .Int("shop_resumed_handshakes", fakes.shop.resumed)
      .Int("erp_connections", fakes.erp.connections)
      .Int("erp_full_handshakes", fakes.erp.full())
      .Int("erp_resumed_handshakes", fakes.erp.resumed)
      .Num("pages_ideal_ms", pages_ideal)
      .Num("erp_ideal_ms", erp_ideal)
      .Num("wall_ms", wall)
      .Num("ideal_ms", pages_ideal + erp_ideal)
      .Num("ratio", wall / (pages_ideal + erp_ideal))
      .Num("floor_ms", std::max(pages_ideal, erp_ideal))
      .Num("floor_ratio", wall / std::max(pages_ideal, erp_ideal))
      .Num("cpu_ms_per_article", cpu * 1000 / static_cast<double>(n))
      .Num("peak_rss_mib", static_cast<double>(usage.ru_maxrss) / 1024.0)
      .Int("long_tail_seed", static_cast<std::int64_t>(times.long_tail_seed.value_or(0)))
      .Int("pages_served", fakes.pages.pages)
      .Int("pages_at_once", fakes.pages.at_once)
      .Num("page_span_ms", fakes.pages.span_ms)
      .Num("greedy_floor_ms", static_cast<double>(fakes.pages.greedy_floor_ms))
      .Num("span_ratio",
           fakes.pages.greedy_floor_ms > 0
               ? fakes.pages.span_ms / static_cast<double>(fakes.pages.greedy_floor_ms)
               : 0.0)
      .Print();
  return status == 0 ? 0 : 1;
}
