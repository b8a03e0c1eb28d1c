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
#include "bench/forked_fakes.h"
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
  ServeUntilClosed(shop, erp, ports_fd, hold_fd);
}

}  // namespace
}  // namespace orvandel::bench

int main(int argc, char** argv) {
  using namespace orvandel;
  using namespace orvandel::bench;
  const std::size_t n = std::stoul(Flag(argc, argv, "--articles", "500"));

  // Fork before any thread exists.
  ForkedFakes fakes =
      ForkFakes([&](int ports_fd, int hold_fd) { ServeFakes(n, ports_fd, hold_fd); });
  const int erp_port = fakes.erp_port;
  const int shop_port = fakes.shop_port;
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
  workflows::ImportResult result;
  std::size_t fetched = 0;
  const auto start = Clock::now();
  {
    console::ScopedConsole scoped(in, null_out, null_out);
    // The cart import of the menu: shop login, cart, article pages, ERP writes, logout.
    auto [session, token, err] =
        alltron::AlltronLogin(shop_url, sim::FakeShop::kDemoUser, sim::FakeShop::kDemoPassword);
    if (!err) {
      auto [articles, fetch_err] = workflows::GetFullArticlesFromShoppingCart(
          shop_url, session, token, sim::FakeShop::kDemoUser, sim::FakeShop::kDemoPassword);
      fetched = articles.size();
      result = workflows::CreateArticlesFromAlltron(articles);
    }
  }
  const double wall = MillisSince(start);
  fakes.Stop();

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
