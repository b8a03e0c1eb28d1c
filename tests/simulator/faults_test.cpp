/*
 * Tests the simulators' fault injection: reading the settings text, drawing failures from a seed,
 * and a server that refuses new connections for a while. ShopStatuses builds a new FaultPlan on
 * every call, so equal results can only come from the seed and the requests. The server test works
 * on plain sockets through Connect and Ask, because it needs the errno of a failed connect and one
 * connection kept across the refusal.
 */
#include "sim/common/faults.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace orvandel::sim {
namespace {

TEST(SoakSettings, ReadsEveryItemAndRefusesBadOnes) {
  // The seed is the largest 64-bit unsigned value; reading it as a signed number or a double would
  // not return it intact.
  auto [s, err] = ParseSoakSettings(
      "seed=18446744073709551615,erp=0.25,shop=1,slow-ms=1600,refuse-ms=0,existing=0.4,"
      "catalogue=300,own=24");
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(s.seed, 18446744073709551615ULL);
  EXPECT_EQ(s.erp_rate, 0.25);
  EXPECT_EQ(s.shop_rate, 1.0);
  EXPECT_EQ(s.slow_ms, 1600);
  EXPECT_EQ(s.refuse_ms, 0);
  EXPECT_EQ(s.existing, 0.4);
  EXPECT_EQ(s.catalogue, 300u);
  EXPECT_EQ(s.own, 24u);
  auto [defaults, none] = ParseSoakSettings("");
  EXPECT_FALSE(none);
  EXPECT_EQ(defaults.erp_rate, 0.0);
  EXPECT_EQ(defaults.slow_ms, 1500);
  // Empty settings mean defaults, but an empty item between two commas is refused, as are a name
  // without a value, an unknown name and negative counts.
  for (const char* bad : {"seed=-1", "erp=1.5", "shop=x", "slow-ms=", "refuse-ms=60001",
                          "catalogue=100001", "own=-1", "noise=1", "seed", "erp=0.1,,shop=0.1"}) {
    const Error e = ParseSoakSettings(bad).error;
    EXPECT_TRUE(e) << bad;
  }
  // The message quotes only the item at fault, not the valid one before it.
  EXPECT_EQ(ParseSoakSettings("seed=1,erp=2").error.Text(), "Ungültige Angabe im Dauertest: erp=2");
}

// The shop's failures of a list of requests, asked in the given order.
std::vector<int> ShopStatuses(std::uint64_t seed, const std::vector<std::string>& targets) {
  SoakSettings s;
  s.seed = seed;
  s.shop_rate = 0.5;
  FaultPlan plan(s);
  std::vector<int> out;
  // The path is the target up to the question mark; without one, find gives npos and substr keeps
  // the whole target. A drawn 0 means no failure.
  for (const auto& t : targets) out.push_back(plan.DrawShop("GET", t.substr(0, t.find('?')), t));
  return out;
}

TEST(FaultPlan, ASeedDrawsTheSameFaultsForTheSameRequestsInAnyOrder) {
  std::vector<std::string> targets;
  for (int i = 0; i < 40; ++i) {
    targets.push_back("/json/searchSuggestion?searchTerm=" + std::to_string(1012345 + i));
  }
  // A page asked for again draws anew: the second request of a page is not the first.
  targets.push_back("/artikel/1012345/lenovo");
  targets.push_back("/artikel/1012345/lenovo");
  const std::vector<int> first = ShopStatuses(7, targets);
  std::vector<std::string> reversed(targets.rbegin(), targets.rend());
  std::vector<int> again = ShopStatuses(7, reversed);
  // Puts the results back in the order of targets. The page at index 41 was asked first in the
  // reversed run and so got the first draw, which belongs to index 40.
  std::reverse(again.begin(), again.end());
  // The two requests of the page swapped places; their draws go by their order, not place.
  std::swap(again[40], again[41]);
  EXPECT_EQ(again, first);
  EXPECT_NE(ShopStatuses(8, targets), first);
  const auto failed = std::count_if(first.begin(), first.end(), [](int s) { return s != 0; });
  // Of 42 requests at rate 0.5 about 21 should fail; 9 to 33 are accepted. The seed is fixed, so
  // the outcome does not vary between runs.
  EXPECT_GT(failed, 8);
  EXPECT_LT(failed, 34);
  for (const int status : first) EXPECT_TRUE(status == 0 || status == 500 || status == 503);

  SoakSettings s;
  s.seed = 7;
  // At rate 1 every request that can fail does, so a 0 below comes from the path and not from
  // luck.
  s.shop_rate = 1;
  FaultPlan plan(s);
  // Only article pages and searches fail: the login, the cart and the logout never.
  for (const char* path : {"/anmelden", "/action/account/login", "/warenkorb/uebersicht",
                           "/action/account/logout", "/"}) {
    EXPECT_EQ(plan.DrawShop("GET", path, path), 0) << path;
  }
  EXPECT_NE(plan.DrawShop("GET", "/artikel/1/x", "/artikel/1/x"), 0);
  const auto counts = plan.Counts();
  // Only failures are counted: the five spared paths leave no entry.
  EXPECT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts.begin()->second, 1);
}

// Connects to 127.0.0.1:port; the errno of a failed connect, else 0 (and the socket open).
int Connect(int port, int& fd) {
  fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<in_port_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return 0;
  // Saved before close, which may overwrite errno.
  const int e = errno;
  close(fd);
  fd = -1;
  return e;
}

std::string Ask(int fd) {
  const std::string request = "GET /x HTTP/1.1\r\nHost: a\r\n\r\n";
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) return "send failed";
  char buffer[512];
  const long n = recv(fd, buffer, sizeof buffer, 0);
  // 15 characters are just "HTTP/1.1 200 OK". The request does not ask to close, so the same
  // socket can be used for another Ask.
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)).substr(0, 15) : "nothing";
}

TEST(FaultyServer, ARestartRefusesNewConnectionsForAMomentAndKeepsTheKeptOnes) {
  HttpServer server;
  ASSERT_FALSE(server.Start([](const HttpRequest&) { return HttpReply{}; }));
  const int port = server.port();
  int kept = -1;
  ASSERT_EQ(Connect(port, kept), 0);
  EXPECT_EQ(Ask(kept), "HTTP/1.1 200 OK");

  server.RefuseConnectionsFor(std::chrono::milliseconds(400));
  int refused = -1;
  int e = 0;
  // The listener closes on the accepting thread, at once.
  for (int i = 0; i < 100 && (e = Connect(port, refused)) == 0; ++i) {
    // This connect still got in before the listener closed; it is dropped and tried again, up to
    // 100 times with 1 ms between.
    close(refused);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(e, ECONNREFUSED);
  // Still within the 400 ms: only new connections are refused, the one opened earlier is served.
  EXPECT_EQ(Ask(kept), "HTTP/1.1 200 OK");

  // The refusal began before this sleep, so at least 200 ms remain for the listener to come back.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  int again = -1;
  ASSERT_EQ(Connect(port, again), 0);
  EXPECT_EQ(Ask(again), "HTTP/1.1 200 OK");
  close(again);
  close(kept);
  server.Stop();
}

}  // namespace
}  // namespace orvandel::sim
