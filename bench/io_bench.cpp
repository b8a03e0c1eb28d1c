// Waiting on the peers: the wall time of the parallel article page read against a slow shop,
// of the menu's cart import's page phase, and of the article import against a slow ERP, both over
// HTTPS, each against its ideal (the time the peer's delays alone take, with each connection set up
// once). Setting up a connection costs two round trips of C ms (TCP, then TLS). Prints one result
// line per scenario, with the connections and TLS handshakes (full and resumed) the fake counted.
//
//   --pages N --page-delay-ms D     article page read (default 50 pages, 200 ms each)
//   --lines N --cart-page-delay-ms D  cart page phase (default 20 lines, 500 ms each)
//   --articles N --erp-delay-ms D   article import (default 50 articles, 20 ms per answer)
//   --connect-delay-ms C            per round trip of a connection's set-up (default 20)
//   --runs R                        repetitions; the median counts (default 3)
#include <algorithm>
#include <cmath>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "alltron/alltron.h"
#include "alltron/shop_run.h"
#include "base/console.h"
#include "bench/bench_util.h"
#include "bench/pages.h"
#include "erprest/client.h"
#include "net/scrape.h"
#include "sim/erp/fake_erp.h"
#include "sim/fakes_config.h"
#include "sim/shop/fake_shop.h"
#include "workflows/article_import.h"

namespace orvandel::bench {
namespace {

// The ideal of pages read five at a time: their rounds, and the set-up of the connections
// opened for them, all at once, each with a TCP and a TLS round trip.
double PagesIdeal(int pages, int delay_ms, int connect_delay_ms) {
  return std::ceil(pages / double(alltron::kShopParallelism)) * delay_ms + 2.0 * connect_delay_ms;
}

// The program's lines go nowhere while a scenario runs.
struct QuietConsole {
  NullBuffer sink;
  std::ostream out{&sink};
  std::istringstream in;
  console::ScopedConsole scoped{in, out, out};
};

// Starts the fake shop over HTTPS with the catalogue's pages answered after delay_ms, each new
// connection set up in 2 × connect_delay_ms; false, told on standard error, when it does not.
bool StartSlowShop(sim::FakeShop& shop, int delay_ms, int connect_delay_ms) {
  shop.ServeTls(CertFile("server.pem"), CertFile("server.key"));
  shop.SetConnectDelay(connect_delay_ms);
  scrape::testing::UseCaFile(CertFile("ca.pem"));
  if (Error err = shop.Start()) {
    std::cerr << "shop: " << err.Text() << "\n";
    return false;
  }
  for (const auto& a : shop.Catalogue()) {
    shop.SetFault(a.Link(), sim::PageFault{.delay_ms = delay_ms});
  }
  return true;
}

// A fresh login of the demo customer (a session fetches each address once only); the failure
// is told on standard error and leaves the token empty.
alltron::LoginResult FreshLogin(const sim::FakeShop& shop) {
  alltron::LoginResult login =
      alltron::AlltronLogin(shop.BaseUrl(), sim::FakeShop::kDemoUser, sim::FakeShop::kDemoPassword);
  if (login.error || login.csrf.empty()) {
    std::cerr << "shop login failed: " << login.error.Text() << "\n";
    login.csrf.clear();
  }
  return login;
}

int ArticlePages(int pages, int delay_ms, int connect_delay_ms, int runs) {
  const auto catalogue = LargeCatalogue(static_cast<std::size_t>(pages));
  sim::FakeShop shop(catalogue);
  if (!StartSlowShop(shop, delay_ms, connect_delay_ms)) return 1;

  std::vector<double> walls;
  int records = 0;
  int max_in_flight = 0;
  int connections = 0;
  int handshakes = 0;
  int resumed = 0;
  for (int run = 0; run < runs; ++run) {
    const QuietConsole quiet;
    auto [session, token, err] = FreshLogin(shop);
    if (token.empty()) return 1;
    std::vector<alltron::FullQueryUrls> urls;
    for (const auto& a : catalogue) urls.push_back({a.id, shop.BaseUrl() + a.Link(), 1});
    shop.ResetMaxInFlight();
    const int connections_before = shop.Connections();
    const int handshakes_before = shop.TlsHandshakes();
    const int resumed_before = shop.ResumedTlsHandshakes();
    const auto start = Clock::now();
    const auto articles = alltron::GetArticleFull(session, urls);
    walls.push_back(MillisSince(start));
    records = static_cast<int>(articles.size());
    max_in_flight = std::max(max_in_flight, shop.MaxInFlight());
    // The page read's own, without the login's.
    connections = shop.Connections() - connections_before;
    handshakes = shop.TlsHandshakes() - handshakes_before;
    resumed = shop.ResumedTlsHandshakes() - resumed_before;
  }
  shop.Stop();
  const double ideal = PagesIdeal(pages, delay_ms, connect_delay_ms);
  const double measured = Median(walls);
  ResultLine("article_pages")
      .Int("pages", pages)
      .Int("delay_ms", delay_ms)
      .Int("records", records)
      .Int("max_in_flight", max_in_flight)
      .Int("connect_delay_ms", connect_delay_ms)
      .Int("connections", connections)
      .Int("full_handshakes", handshakes - resumed)
      .Int("resumed_handshakes", resumed)
      .Num("ideal_ms", ideal)
      .Num("measured_ms", measured)
      .Num("ratio", measured / ideal)
      .List("runs_ms", walls)
      .Print();
  return records == pages ? 0 : 1;
}

// The menu's cart import, its page phase: the login, the cart page (on the session's first
// connection, which the page read then reuses), then the cart's pages five at a time. The
// fake shop notes when each page's request arrived, so that a connection that sends late
// shows: each round's last request against its ideal arrival (round k: k pages' delays, plus
// the set-up of the connections opened for the pages).
int CartPages(int lines, int delay_ms, int connect_delay_ms, int runs) {
  const auto catalogue = LargeCatalogue(static_cast<std::size_t>(lines));
  sim::FakeShop shop(catalogue);
  std::vector<sim::CartLine> cart;
  for (const auto& a : catalogue) cart.push_back({a.id, "1"});
  shop.SetCart(cart);
  if (!StartSlowShop(shop, delay_ms, connect_delay_ms)) return 1;
  std::mutex mutex;
  std::vector<double> arrivals;  // ms after the page phase began
  Clock::time_point phase_start;
  shop.SetObserver([&](const sim::ShopRequest& request, int) {
    if (!request.path.starts_with("/artikel/")) return;
    std::lock_guard lock(mutex);
    arrivals.push_back(MillisSince(phase_start) - delay_ms);
  });

  const std::size_t per_round = static_cast<std::size_t>(alltron::kShopParallelism);
  std::vector<double> walls;
  double latest = 0;  // the latest a round's last request arrived after its ideal time
  int records = 0;
  int max_in_flight = 0;
  int connections = 0;
  for (int run = 0; run < runs; ++run) {
    const QuietConsole quiet;
    auto [session, token, err] = FreshLogin(shop);
    if (token.empty()) return 1;
    const alltron::ShopLogin login{session, token, sim::FakeShop::kDemoUser,
                                   sim::FakeShop::kDemoPassword, true};
    const auto entries =
        alltron::SuggestionUrls(shop.BaseUrl(), workflows::CartRecords(shop.BaseUrl(), login));
    shop.ResetMaxInFlight();
    const int connections_before = shop.Connections();
    {
      std::lock_guard lock(mutex);
      arrivals.clear();
      phase_start = Clock::now();
    }
    const auto articles = alltron::GetArticleFull(session, entries);
    walls.push_back(MillisSince(phase_start));
    records = static_cast<int>(articles.size());
    max_in_flight = std::max(max_in_flight, shop.MaxInFlight());
    connections = shop.Connections() - connections_before;
    std::lock_guard lock(mutex);
    std::sort(arrivals.begin(), arrivals.end());
    for (std::size_t round = 0; (round + 1) * per_round <= arrivals.size(); ++round) {
      const double ideal = static_cast<double>(round) * delay_ms + 2.0 * connect_delay_ms;
      latest = std::max(latest, arrivals[(round + 1) * per_round - 1] - ideal);
    }
  }
  shop.Stop();
  // The session's first connection is kept from the cart's read; the other four are set up.
  const double ideal = PagesIdeal(lines, delay_ms, connect_delay_ms);
  const double measured = Median(walls);
  ResultLine("cart_pages")
      .Int("lines", lines)
      .Int("delay_ms", delay_ms)
      .Int("records", records)
      .Int("max_in_flight", max_in_flight)
      .Int("connect_delay_ms", connect_delay_ms)
      .Int("connections", connections)
      .Num("ideal_ms", ideal)
      .Num("measured_ms", measured)
      .Num("ratio", measured / ideal)
      .Num("latest_round_ms", latest)
      .List("runs_ms", walls)
      .Print();
  return records == lines ? 0 : 1;
}

int ArticleImport(int articles_count, int delay_ms, int connect_delay_ms, int runs) {
  const auto articles = ScrapedArticles(LargeCatalogue(static_cast<std::size_t>(articles_count)));
  erprest::testing::UseCaFile(CertFile("ca.pem"));
  std::vector<double> walls;
  int connections = 0;
  int handshakes = 0;
  int resumed = 0;
  std::size_t requests = 0;
  std::size_t created = 0;
  for (int run = 0; run < runs; ++run) {
    // A fresh ERP per run, so that its counts and articles are this run's alone.
    sim::FakeErp erp(sim::FakeErp::Setup{.tls = true,
                                         .cert_file = CertFile("server.pem"),
                                         .key_file = CertFile("server.key"),
                                         .sample_data = true});
    if (Error err = erp.Start()) {
      std::cerr << "erp: " << err.Text() << "\n";
      return 1;
    }
    configurator::ResetStore();
    sim::ConfigureForFakes(erp.HostUrl(), erp.port());
    erprest::testing::ResetSession();
    erp.SetDelay(std::chrono::milliseconds(delay_ms));
    erp.SetConnectDelay(std::chrono::milliseconds(connect_delay_ms));
    workflows::ImportResult result;
    {
      const QuietConsole quiet;
      const auto start = Clock::now();
      result = workflows::CreateArticlesFromAlltron(articles);
      walls.push_back(MillisSince(start));
    }
    connections = erp.Connections();
    handshakes = erp.TlsHandshakes();
    resumed = erp.ResumedTlsHandshakes();
    requests = erp.Recorded().size();
    created = result.created.size();
    erp.Stop();
  }
  const std::size_t ideal_requests = 1 + 2 * static_cast<std::size_t>(articles_count) + 1;
  const double ideal = static_cast<double>(ideal_requests) * delay_ms + 2.0 * connect_delay_ms;
  const double measured = Median(walls);
  ResultLine("article_import")
      .Int("articles", articles_count)
      .Int("delay_ms", delay_ms)
      .Int("created", static_cast<std::int64_t>(created))
      .Int("requests", static_cast<std::int64_t>(requests))
      .Int("ideal_requests", static_cast<std::int64_t>(ideal_requests))
      .Int("connections", connections)
      .Int("connect_delay_ms", connect_delay_ms)
      .Int("tls_handshakes", handshakes)
      .Int("full_handshakes", handshakes - resumed)
      .Int("resumed_handshakes", resumed)
      .Num("ideal_ms", ideal)
      .Num("measured_ms", measured)
      .Num("ratio", measured / ideal)
      .List("runs_ms", walls)
      .Print();
  return created == articles.size() ? 0 : 1;
}

}  // namespace
}  // namespace orvandel::bench

int main(int argc, char** argv) {
  using namespace orvandel::bench;
  const int runs = std::stoi(Flag(argc, argv, "--runs", "3"));
  const std::string only = Flag(argc, argv, "--scenario", "all");
  const int connect_delay = std::stoi(Flag(argc, argv, "--connect-delay-ms", "20"));
  int rc = 0;
  if (only == "all" || only == "pages") {
    rc |= ArticlePages(std::stoi(Flag(argc, argv, "--pages", "50")),
                       std::stoi(Flag(argc, argv, "--page-delay-ms", "200")), connect_delay, runs);
  }
  if (only == "all" || only == "cart") {
    rc |=
        CartPages(std::stoi(Flag(argc, argv, "--lines", "20")),
                  std::stoi(Flag(argc, argv, "--cart-page-delay-ms", "500")), connect_delay, runs);
  }
  if (only == "all" || only == "import") {
    rc |= ArticleImport(std::stoi(Flag(argc, argv, "--articles", "50")),
                        std::stoi(Flag(argc, argv, "--erp-delay-ms", "20")), connect_delay, runs);
  }
  return rc;
}
