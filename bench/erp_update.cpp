// The ERP's own articles updated from the shop by the command line (import --from-erp, the
// purchase and sales prices), against the fakes in a child process, so that the figures are
// the importer's alone. The ERP holds N articles: the shop sells all but M of them (numbers
// from 2000000 on, half of them kept with the blank the shop shows in front), and P % of the
// N have a price the shop changed since. Pages are answered after D ms (five at a time), ERP
// answers after E ms (one at a time), suggestions after S ms (at once unless given), all over
// HTTPS, where setting up a connection costs two round trips of C ms (TCP, then TLS). Prints
// the wall time against its floor (the longer of the shop's pages at five in flight and the ERP's
// requests one at a time, the list reads included), peak memory, CPU time per article and what the
// report counted. With --long-tail SEED the pages and searches take times drawn from a long
// tail instead (median 250 ms and 120 ms), and the page span as the shop saw it is held
// against the greedy floor of the very times drawn (five slots, each page started the moment
// one ends).
//
//   --articles N --not-in-shop M --changed-percent P --page-delay-ms D --erp-delay-ms E
//   --connect-delay-ms C --search-delay-ms S --long-tail SEED
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "alltron/alltron.h"
#include "bench/bench_util.h"
#include "bench/forked_fakes.h"
#include "bench/pages.h"
#include "cli/cli.h"
#include "proffix/article_list.h"
#include "sim/erp/fake_erp.h"
#include "sim/shop/fake_shop.h"

namespace orvandel::bench {
namespace {

struct Sizes {
  std::size_t articles = 10000;
  std::size_t not_in_shop = 2000;
  std::size_t changed = 1000;
  std::size_t in_shop() const { return articles - not_in_shop; }
};

// The ERP's articles: those of the shop with its prices (the first `changed` of every
// in_shop / changed with last year's), then the reseller's own up to the count (the sample
// data's seven among them).
void FillErp(sim::FakeErp& erp, const std::vector<sim::ShopArticle>& shop, const Sizes& sizes) {
  const std::size_t own =
      sizes.not_in_shop - std::min<std::size_t>(sizes.not_in_shop, erp.ArticleCount());
  for (std::size_t i = 0; i < shop.size(); ++i) {
    const sim::ShopArticle& a = shop[i];
    const bool changed = sizes.changed > 0 &&
                         i * sizes.changed / shop.size() != (i + 1) * sizes.changed / shop.size();
    nlohmann::json article = {
        {"ArtikelNr", (i % 2 == 0 ? " " : "") + a.id},
        {"Bezeichnung1", a.name},
        {"Verkaufspreis1", a.uvp},
        // last year's price, a little below today's: a change the
        // hold-back of prices that jump lets through
        {"Einkaufspreis", changed ? fmt::format("{:.2f}", std::stod(a.price) * 0.95) : a.price}};
    erp.PutArticle(article.dump());
  }
  for (std::size_t i = 0; i < own; ++i) {
    erp.PutArticle(nlohmann::json{{"ArtikelNr", fmt::format("E{:06}", i)},
                                  {"Bezeichnung1", fmt::format("Eigener Artikel {}", i)}}
                       .dump());
  }
}

[[noreturn]] void ServeFakes(const Sizes& sizes, const ShopTimes& times, int erp_delay,
                             int connect_delay, int ports_fd, int hold_fd) {
  const auto catalogue = LargeCatalogue(sizes.in_shop());
  ServeSlowFakesOverHttps(catalogue, times, erp_delay, connect_delay, ports_fd, hold_fd,
                          [&](sim::FakeErp& erp) { FillErp(erp, catalogue, sizes); });
}

// How many rows of the report have each word ("Ergebnis", the second column).
std::map<std::string, std::size_t> ReportWords(const std::string& path) {
  std::map<std::string, std::size_t> words;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    const auto first = line.find(',');
    if (first == std::string::npos) continue;
    ++words[line.substr(first + 1, line.find(',', first + 1) - first - 1)];
  }
  return words;
}

}  // namespace
}  // namespace orvandel::bench

int main(int argc, char** argv) {
  using namespace orvandel;
  using namespace orvandel::bench;
  Sizes sizes;
  sizes.articles = std::stoul(Flag(argc, argv, "--articles", "10000"));
  sizes.not_in_shop = std::min(
      sizes.articles, static_cast<std::size_t>(std::stoul(
                          Flag(argc, argv, "--not-in-shop", std::to_string(sizes.articles / 5)))));
  const double percent = std::stod(Flag(argc, argv, "--changed-percent", "10"));
  sizes.changed = std::min(
      sizes.in_shop(), static_cast<std::size_t>(
                           std::llround(static_cast<double>(sizes.articles) * percent / 100.0)));
  const ShopTimes times = ShopTimesFromFlags(argc, argv, 200);
  const int page_delay = times.page_delay_ms;
  const int search_delay = times.search_delay_ms;
  const int erp_delay = std::stoi(Flag(argc, argv, "--erp-delay-ms", "20"));
  const int connect_delay = std::stoi(Flag(argc, argv, "--connect-delay-ms", "20"));

  // Fork before any thread exists.
  ForkedFakes fakes = ForkFakes([&](int ports_fd, int hold_fd) {
    ServeFakes(sizes, times, erp_delay, connect_delay, ports_fd, hold_fd);
  });
  if (fakes.shop_port == 0 || fakes.erp_port == 0) {
    std::cerr << "the fakes did not start\n";
    return 1;
  }

  char folder[] = "/tmp/orvandel-from-erp-XXXXXX";
  if (!EnterRunFolder(folder, fakes.erp_port)) return 1;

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
  const double cpu_before = CpuSeconds();
  const auto start = Clock::now();
  const int status = cli::Run({"import", "--from-erp", "--fields", "Einkaufspreis,Verkaufspreis1",
                               "--report", "bericht.csv"},
                              env);
  const double wall = MillisSince(start);
  const double cpu = CpuSeconds() - cpu_before;
  fakes.Stop();

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto words = ReportWords("bericht.csv");
  const auto count = [&](const char* word) {
    const auto it = words.find(word);
    return static_cast<std::int64_t>(it == words.end() ? 0 : it->second);
  };
  // Each side sets up its connections once (five at once for the shop): a TCP and a TLS round
  // trip. The ERP: login, the list pages, a read per article of the shop's, a write per
  // changed one, logout.
  const double setup = 2.0 * connect_delay;
  // Under drawn times, the least the pages can take is their greedy floor.
  const double pages_ideal =
      times.long_tail_seed
          ? static_cast<double>(fakes.pages.greedy_floor_ms) + setup
          : std::ceil(static_cast<double>(sizes.in_shop()) / alltron::kShopParallelism) *
                    page_delay +
                setup;
  const std::size_t list_reads = std::max<std::size_t>(
      1, (sizes.articles + proffix::kArticleNumbersPerPage - 1) / proffix::kArticleNumbersPerPage);
  const std::size_t erp_requests = 1 + list_reads + sizes.in_shop() + sizes.changed + 1;
  const double erp_ideal = static_cast<double>(erp_requests) * erp_delay + setup;
  const double floor = std::max(pages_ideal, erp_ideal);
  ResultLine("erp_update")
      .Int("articles", static_cast<std::int64_t>(sizes.articles))
      .Int("not_in_shop", static_cast<std::int64_t>(sizes.not_in_shop))
      .Int("changed", static_cast<std::int64_t>(sizes.changed))
      .Int("exit_status", status)
      .Int("page_delay_ms", page_delay)
      .Int("search_delay_ms", search_delay)
      .Int("erp_delay_ms", erp_delay)
      .Int("connect_delay_ms", connect_delay)
      .Int("report_updated", count("aktualisiert"))
      .Int("report_unchanged", count("unverändert"))
      .Int("report_not_in_shop", count("nicht im Shop"))
      .Int("report_failed", count("fehlgeschlagen"))
      .Int("erp_requests_floor", static_cast<std::int64_t>(erp_requests))
      .Int("shop_connections", fakes.shop.connections)
      .Int("erp_connections", fakes.erp.connections)
      .Num("pages_ideal_ms", pages_ideal)
      .Num("erp_ideal_ms", erp_ideal)
      .Num("floor_ms", floor)
      .Num("wall_ms", wall)
      .Num("floor_ratio", wall / floor)
      .Num("cpu_ms_per_article", cpu * 1000 / static_cast<double>(sizes.articles))
      .Num("cpu_ms_per_shop_article",
           cpu * 1000 / static_cast<double>(std::max<std::size_t>(1, sizes.in_shop())))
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
  const bool counted = count("aktualisiert") == static_cast<std::int64_t>(sizes.changed) &&
                       count("nicht im Shop") == static_cast<std::int64_t>(sizes.not_in_shop);
  return status == 0 && counted ? 0 : 1;
}
