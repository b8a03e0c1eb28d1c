// A batch import from the command line against a shop that allows R article pages a second
// and refuses those beyond with 429 and a Retry-After (whole seconds until the oldest page
// of the last second leaves it), as a shop behind a rate limit does. Pages take uneven times
// (lognormal around a median, with a long tail), the ERP answers at once; the fakes run in a
// child process. Prints the wall time against the shop's allowance (N / R seconds), the
// articles that failed, and the refusals: in all, per second of the run and the most in any
// one second.
//
//   --articles N --rate R --page-median-ms M
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "bench/bench_util.h"
#include "bench/forked_fakes.h"
#include "bench/pages.h"
#include "cli/cli.h"
#include "sim/common/faults.h"
#include "sim/erp/fake_erp.h"
#include "sim/shop/fake_shop.h"

namespace orvandel::bench {
namespace {

struct Refusals {
  std::mutex mutex;
  int pages = 0;                       // article pages served
  std::map<long long, int> by_second;  // refusals per second since the first request
  Clock::time_point first{};
  bool started = false;
};

// The child: the throttled shop and the ERP over HTTPS until the parent closes its end of the
// pipe; then it writes what the shop refused and served.
[[noreturn]] void ServeThrottledFakes(std::size_t n, int rate, int page_median_ms, int ports_fd,
                                      int hold_fd) {
  sim::FakeShop shop(LargeCatalogue(n));
  shop.ServeTls(CertFile("server.pem"), CertFile("server.key"));
  shop.SetPageRate(rate);
  sim::SoakSettings uneven;
  uneven.seed = 1;
  uneven.uneven_ms = page_median_ms;
  shop.SetFaultPlan(std::make_shared<sim::FaultPlan>(uneven));
  auto seen = std::make_shared<Refusals>();
  shop.SetObserver([seen](const sim::ShopRequest& r, int status) {
    std::lock_guard lock(seen->mutex);
    const auto now = Clock::now();
    if (!seen->started) {
      seen->first = now;
      seen->started = true;
    }
    if (status == 429) {
      ++seen->by_second[std::chrono::duration_cast<std::chrono::seconds>(now - seen->first)
                            .count()];
    } else if (r.path.starts_with("/artikel/")) {
      ++seen->pages;
    }
  });
  sim::FakeErp erp(sim::FakeErp::Setup{.tls = true,
                                       .cert_file = CertFile("server.pem"),
                                       .key_file = CertFile("server.key"),
                                       .sample_data = true});
  if (shop.Start() || erp.Start()) _exit(2);
  const std::string ports = std::to_string(shop.Port()) + " " + std::to_string(erp.port()) + "\n";
  if (write(ports_fd, ports.data(), ports.size()) != static_cast<ssize_t>(ports.size())) _exit(3);
  char byte;
  while (read(hold_fd, &byte, 1) > 0) {
  }
  shop.Stop();
  erp.Stop();
  int total = 0;
  int most = 0;
  for (const auto& [second, count] : seen->by_second) {
    total += count;
    most = std::max(most, count);
  }
  const std::string counts =
      std::to_string(total) + " " + std::to_string(most) + " " + std::to_string(seen->pages) + "\n";
  if (write(ports_fd, counts.data(), counts.size()) != static_cast<ssize_t>(counts.size())) {
    _exit(3);
  }
  close(ports_fd);
  _exit(0);
}

}  // namespace
}  // namespace orvandel::bench

int main(int argc, char** argv) {
  using namespace orvandel;
  using namespace orvandel::bench;
  const std::size_t n = std::stoul(Flag(argc, argv, "--articles", "1000"));
  const int rate = std::stoi(Flag(argc, argv, "--rate", "10"));
  const int page_median = std::stoi(Flag(argc, argv, "--page-median-ms", "50"));

  // Fork before any thread exists.
  ForkedFakes fakes = ForkFakes([&](int ports_fd, int hold_fd) {
    ServeThrottledFakes(n, rate, page_median, ports_fd, hold_fd);
  });
  if (fakes.shop_port == 0 || fakes.erp_port == 0) {
    std::cerr << "the fakes did not start\n";
    return 1;
  }
  char folder[] = "/tmp/orvandel-throttled-XXXXXX";
  if (!EnterRunFolder(folder, fakes.erp_port)) return 1;
  {
    std::ofstream list("liste.txt");
    for (const auto& a : LargeCatalogue(n)) list << a.id << "\n";
  }

  NullBuffer sink;
  std::ostream null_out(&sink);
  std::istringstream in;
  const cli::Environment env{"https://shop.alltron.localhost:" + std::to_string(fakes.shop_port),
                             "bench",
                             in,
                             null_out,
                             null_out,
                             false,
                             false};
  const auto start = Clock::now();
  const int status = cli::Run({"import", "--file", "liste.txt", "--report", "bericht.csv"}, env);
  const double wall = MillisSince(start);

  // The child's figures, after the parent let go of it.
  close(fakes.hold_fd);
  std::string text;
  char buf[128];
  ssize_t got;
  while ((got = read(fakes.report_fd, buf, sizeof buf)) > 0) {
    text.append(buf, static_cast<std::size_t>(got));
  }
  close(fakes.report_fd);
  int child_status = 0;
  waitpid(fakes.pid, &child_status, 0);
  int refusals = 0;
  int most_in_a_second = 0;
  int pages = 0;
  std::istringstream(text) >> refusals >> most_in_a_second >> pages;

  // The report's rows: every one that is not "erstellt" failed.
  int created = 0;
  int rows = 0;
  {
    std::ifstream report("bericht.csv");
    std::string line;
    std::getline(report, line);  // the header
    while (std::getline(report, line)) {
      ++rows;
      if (line.find(",erstellt,") != std::string::npos) ++created;
    }
  }
  const double allowance_ms = 1000.0 * static_cast<double>(n) / rate;
  ResultLine("throttled_shop")
      .Int("articles", static_cast<std::int64_t>(n))
      .Int("rate", rate)
      .Int("page_median_ms", page_median)
      .Int("exit_status", status)
      .Int("created", created)
      .Int("failed", rows - created)
      .Int("pages_served", pages)
      .Int("refusals", refusals)
      .Int("most_refusals_in_a_second", most_in_a_second)
      .Num("refusals_per_second", refusals / (wall / 1000))
      .Num("wall_ms", wall)
      .Num("allowance_ms", allowance_ms)
      .Num("ratio", wall / allowance_ms)
      .Print();
  return status == 0 ? 0 : 1;
}
