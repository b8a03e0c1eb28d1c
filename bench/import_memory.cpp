// Peak resident memory of an article import: the shop's cart with N articles is read, every
// article page is fetched, and every article is written to the ERP over HTTPS, through the
// same calls as the menu's cart import. The fakes run in a child process, so the figure is
// the importer's alone.
//
//   --articles N   articles in the cart (default 500)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "base/console.h"
#include "bench/bench_util.h"
#include "bench/pages.h"
#include "erprest/client.h"
#include "sim/erp/fake_erp.h"
#include "sim/fakes_config.h"
#include "sim/shop/fake_shop.h"
#include "workflows/article_import.h"

namespace orvandel::bench {
namespace {

// The resident memory now, in KiB, from /proc/self/status.
long ResidentKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  }
  return -1;
}

// The child: serves the fakes until the parent closes its end of the pipe.
[[noreturn]] void ServeFakes(std::size_t n, int ports_fd, int hold_fd) {
  const auto catalogue = LargeCatalogue(n);
  sim::FakeShop shop(catalogue);
  std::vector<sim::CartLine> cart;
  for (const auto& a : catalogue) cart.push_back({a.id, "1"});
  shop.SetCart(std::move(cart));
  sim::FakeErp erp(sim::FakeErp::Setup{.tls = true,
                                       .cert_file = CertFile("server.pem"),
                                       .key_file = CertFile("server.key"),
                                       .sample_data = true});
  if (shop.Start() || erp.Start()) _exit(2);
  const std::string ports = std::to_string(shop.Port()) + " " + std::to_string(erp.port()) + "\n";
  if (write(ports_fd, ports.data(), ports.size()) != static_cast<ssize_t>(ports.size())) _exit(3);
  close(ports_fd);
  char byte;
  while (read(hold_fd, &byte, 1) > 0) {
  }
  shop.Stop();
  erp.Stop();
  _exit(0);
}

}  // namespace
}  // namespace orvandel::bench

int main(int argc, char** argv) {
  using namespace orvandel;
  using namespace orvandel::bench;
  const std::size_t n = std::stoul(Flag(argc, argv, "--articles", "500"));

  // Fork before any thread exists.
  int ports_pipe[2];
  int hold_pipe[2];
  if (pipe(ports_pipe) != 0 || pipe(hold_pipe) != 0) {
    std::perror("pipe");
    return 1;
  }
  const pid_t child = fork();
  if (child < 0) {
    std::perror("fork");
    return 1;
  }
  if (child == 0) {
    close(ports_pipe[0]);
    close(hold_pipe[1]);
    ServeFakes(n, ports_pipe[1], hold_pipe[0]);
  }
  close(ports_pipe[1]);
  close(hold_pipe[0]);
  std::string ports;
  char buf[64];
  ssize_t got;
  while ((got = read(ports_pipe[0], buf, sizeof buf)) > 0)
    ports.append(buf, static_cast<std::size_t>(got));
  close(ports_pipe[0]);
  int shop_port = 0;
  int erp_port = 0;
  std::istringstream(ports) >> shop_port >> erp_port;
  if (shop_port == 0 || erp_port == 0) {
    std::cerr << "the fakes did not start\n";
    return 1;
  }

  const long rss_before = ResidentKiB("VmRSS:");
  configurator::ResetStore();
  sim::ConfigureForFakes("https://127.0.0.1", erp_port);
  erprest::testing::UseCaFile(CertFile("ca.pem"));
  const std::string shop_url = "http://shop.alltron.localhost:" + std::to_string(shop_port);

  NullBuffer sink;
  std::ostream null_out(&sink);
  std::istringstream in;
  menu::ImportResult result;
  std::size_t fetched = 0;
  const auto start = Clock::now();
  {
    console::ScopedConsole scoped(in, null_out, null_out);
    // The cart import of the menu: shop login, cart, article pages, ERP writes, logout.
    auto [session, token, err] =
        alltron::AlltronLogin(shop_url, sim::FakeShop::kDemoUser, sim::FakeShop::kDemoPassword);
    if (!err) {
      auto [articles, fetch_err] = menu::GetFullArticlesFromShoppingCart(
          shop_url, session, token, sim::FakeShop::kDemoUser, sim::FakeShop::kDemoPassword);
      fetched = articles.size();
      result = menu::CreateArticlesFromAlltron(articles);
    }
  }
  const double wall = MillisSince(start);
  close(hold_pipe[1]);
  int status = 0;
  waitpid(child, &status, 0);

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  ResultLine("import_memory")
      .Int("articles", static_cast<std::int64_t>(n))
      .Int("fetched", static_cast<std::int64_t>(fetched))
      .Int("created", static_cast<std::int64_t>(result.created.size()))
      .Int("failed", static_cast<std::int64_t>(result.failed.size()))
      .Num("wall_ms", wall)
      .Num("rss_start_mib", rss_before / 1024.0)
      .Num("peak_rss_mib", static_cast<double>(usage.ru_maxrss) / 1024.0)
      .Print();
  return fetched == n && result.created.size() == n ? 0 : 1;
}
