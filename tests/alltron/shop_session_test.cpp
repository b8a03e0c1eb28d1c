/*
 * These tests fix how the scraping session sends requests and reads replies. The first ones need
 * no shop: form encoding, host patterns, and calls that are refused at once. The others start a
 * fake shop for each test, set faults on its paths, send requests through a session and call Wait
 * before comparing what the handlers saw or what the shop received. Session calls return an error
 * that tests true, so EXPECT_TRUE around a call means that it was refused. Handlers run on the
 * threads of the requests, so what they write is atomic or locked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "net/scrape.h"
#include "sim/shop/fake_shop.h"

namespace orvandel {
namespace {

// The fields come out sorted by name, whatever order they were given in. A blank becomes "+", and
// other special characters are escaped byte by byte in UTF-8, so "ä" gives the two escapes %C3%A4.
TEST(ScrapeForm, EncodesFieldsInAlphabeticalOrder) {
  EXPECT_EQ(scrape::EncodeForm({{"password", "a b&c"}, {"email", "x@y.ch"}, {"csrf", "ä="}}),
            "csrf=%C3%A4%3D&email=x%40y.ch&password=a+b%26c");
  EXPECT_EQ(scrape::EncodeForm({}), "");
}

// "*" stands for any run of characters, also an empty one, so "*alltron.*" takes "alltron.ch". "?"
// needs exactly one character, and the point stands for itself, which is why "alltronch" fails.
// The host may include a port.
TEST(ScrapeGlob, MatchesHostsOfTheShop) {
  const struct {
    const char* pattern;
    const char* host;
    bool match;
  } cases[] = {
      {"*alltron.*", "alltron.ch", true},
      {"*alltron.*", "www.alltron.ch", true},
      {"*alltron.*", "shop.alltron.localhost:8080", true},
      {"*alltron.*", "alltron", false},
      {"*alltron.*", "example.ch", false},
      {"*alltron.*", "alltronch", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"*", "", true},
  };
  for (const auto& c : cases) EXPECT_EQ(scrape::GlobMatch(c.pattern, c.host), c.match) << c.host;
}

TEST(ScrapeSession, UnusableSessionFailsEveryRequestWithoutCrashing) {
  // A default-made session is unusable: its calls return errors, its clones are unusable too, and
  // Wait has nothing to wait for.
  scrape::Session none;
  EXPECT_FALSE(none.Valid());
  EXPECT_TRUE(none.Visit("http://shop.alltron.localhost:1/"));
  EXPECT_TRUE(none.Post("http://shop.alltron.localhost:1/", {}));
  EXPECT_TRUE(none.OnHTML("a", [](const html::Element&) {}));
  EXPECT_TRUE(none.Limit({"*", 1}));
  EXPECT_FALSE(none.Clone().Valid());
  none.Wait();
}

// The error comes from the call itself, before anything is sent. Refused are an empty or relative
// address, the schemes file and ftp, and a selector that ends in a combinator.
TEST(ScrapeSession, RefusesBadAddressesAndSelectorsAtOnce) {
  scrape::Session s = scrape::Session::New();
  EXPECT_TRUE(s.Visit(""));
  EXPECT_TRUE(s.Visit("/anmelden"));
  EXPECT_TRUE(s.Visit("file:///etc/passwd"));
  EXPECT_TRUE(s.Visit("ftp://shop.alltron.localhost/"));
  EXPECT_TRUE(s.OnHTML("#login >", [](const html::Element&) {}));
  s.Wait();
}

// A new shop for each test means that faults and the list of received requests start empty.
class ScrapeAgainstShop : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(shop_.Start()); }
  void TearDown() override { shop_.Stop(); }

  std::string Url(std::string_view path) const { return shop_.BaseUrl() + std::string(path); }

  // Fetches the path through a fresh session and counts the "#contentWrapper" matches.
  int Matches(std::string_view path, scrape::Options options = {}) {
    // A session refuses a second GET of the same address, so calling this twice for one path needs
    // a new session each time.
    scrape::Session s = scrape::Session::New(options);
    // The handler shares ownership of the counter, so the counter lives as long as the handler
    // does.
    auto count = std::make_shared<std::atomic<int>>(0);
    EXPECT_FALSE(s.OnHTML("#contentWrapper", [count](const html::Element&) { ++*count; }));
    EXPECT_FALSE(s.Visit(Url(path)));
    s.Wait();
    return count->load();
  }

  sim::FakeShop shop_;
};

// A long session keeps no thread of a request that ended: the next request joins it.
TEST_F(ScrapeAgainstShop, RequestsOneAfterAnotherLeaveNoEndedThreadsBehind) {
  shop_.SetFault("/seite", {.status = 200, .body = sim::shop_pages::SimplePage("Seite", "Inhalt")});
  scrape::Session s = scrape::Session::New();
  std::mutex mutex;
  std::condition_variable ended;
  int done = 0;
  // The handler refers to locals declared after the session, which are destroyed before it. The
  // Wait at the end makes sure that no request still uses them.
  ASSERT_FALSE(s.OnDone([&](const scrape::Outcome&) {
    std::lock_guard lock(mutex);
    ++done;
    ended.notify_all();
  }));
  for (int i = 1; i <= 30; ++i) {
    // Without this the second round would be refused as an address already visited.
    s.Forget(Url("/seite"));
    ASSERT_FALSE(s.Visit(Url("/seite")));
    std::unique_lock lock(mutex);
    // Waits for this one outcome and not with Wait, which leaves no threads held and so would hide
    // what is counted below.
    ended.wait(lock, [&] { return done == i; });
  }
  // The last request's thread, and the few before it that had not quite returned when the
  // next one started; never one a request.
  EXPECT_LE(scrape::testing::HeldThreads(s), 5u);
  s.Wait();
  EXPECT_EQ(scrape::testing::HeldThreads(s), 0u);
  EXPECT_EQ(done, 30);
}

// Status 202 is still parsed and 203 is not. The content type must contain "html" in any case of
// letters, so XHTML counts while JSON and plain text do not.
TEST_F(ScrapeAgainstShop, ParsesOnlyHtmlRepliesBelowStatus203) {
  const std::string page = sim::shop_pages::SimplePage("Seite", "Inhalt");
  const struct {
    const char* what;
    sim::PageFault fault;
    int matches;
  } cases[] = {
      {"plain page", {}, 1},
      {"status 202", {.status = 202, .body = page}, 1},
      {"status 203", {.status = 203, .body = page}, 0},
      {"status 404", {.status = 404, .body = page}, 0},
      {"status 500", {.status = 500, .body = page}, 0},
      {"content type in capitals", {.content_type = "TEXT/HTML; Charset=UTF-8"}, 1},
      {"xhtml", {.content_type = "application/xhtml+xml"}, 1},
      {"json", {.content_type = "application/json"}, 0},
      {"no html in the type", {.content_type = "text/plain"}, 0},
  };
  for (const auto& c : cases) {
    shop_.SetFault("/", c.fault);
    EXPECT_EQ(Matches("/"), c.matches) << c.what;
  }
}

TEST_F(ScrapeAgainstShop, FollowsNineRedirectsAndTakesTheTenthAsTheReply) {
  // /r1 -> /r2 -> ... -> /rN -> "/" (a page with #contentWrapper)
  auto chain = [&](int hops) {
    shop_.ClearFaults();
    for (int i = 1; i <= hops; ++i) {
      // The last hop leads to the real page. With 9 hops that makes ten requests: nine redirects
      // and "/".
      const std::string next = i == hops ? "/" : "/r" + std::to_string(i + 1);
      shop_.SetFault("/r" + std::to_string(i), {.status = i % 2 ? 302 : 301, .location = next});
    }
  };
  chain(9);
  EXPECT_EQ(Matches("/r1"), 1);
  chain(10);
  // Drops the requests of the first chain, so the count below covers only this one: /r1 to /r10
  // make 10, and "/" is not among them.
  shop_.ClearRequests();
  EXPECT_EQ(Matches("/r1"), 0);
  EXPECT_EQ(shop_.Requests().size(), 10u);  // the tenth redirect is not followed
  shop_.ClearFaults();
  // A redirect to itself ends at the same limit, so Matches returns instead of going round
  // forever.
  shop_.SetFault("/loop", {.status = 302, .location = "/loop"});
  EXPECT_EQ(Matches("/loop"), 0);
}

// After a 303 the form is fetched as a GET with an empty body; after a 307 the method, the body
// and its content type are repeated at the new address.
TEST_F(ScrapeAgainstShop, PostBecomesGetOn303ButStaysPostOn307) {
  shop_.SetFault("/weiter", {.status = 303, .location = "/ziel"});
  shop_.SetFault("/gleich", {.status = 307, .location = "/ziel"});
  scrape::Session s = scrape::Session::New();
  ASSERT_FALSE(s.Post(Url("/weiter"), {{"a", "1"}}));
  // Waiting between the two posts fixes their order, so the first request to "/ziel" belongs to
  // the 303.
  s.Wait();
  ASSERT_FALSE(s.Post(Url("/gleich"), {{"a", "1"}}));
  s.Wait();
  const auto to_target = shop_.RequestsTo("/ziel");
  ASSERT_EQ(to_target.size(), 2u);
  EXPECT_EQ(to_target[0].method, "GET");
  EXPECT_EQ(to_target[0].body, "");
  EXPECT_EQ(to_target[1].method, "POST");
  EXPECT_EQ(to_target[1].body, "a=1");
  EXPECT_EQ(to_target[1].Header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(ScrapeAgainstShop, SendsAcceptAllAndTheProgramAsUserAgent) {
  http::SetUserAgent("Orvandel/3.2.1");
  scrape::Session s = scrape::Session::New();
  // The session took its user agent when it was made. This later change must not show in its
  // requests.
  http::SetUserAgent("Orvandel");
  ASSERT_FALSE(s.Visit(Url("/")));
  ASSERT_FALSE(s.Post(Url("/action/account/login"), {{"a", "1"}}));
  s.Wait();
  const auto requests = shop_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.Header("Accept"), "*/*");
    EXPECT_EQ(r.Header("User-Agent"), "Orvandel/3.2.1");
  }
}

// A GET is tried at most three times and a form once. "/einmal" fails once and then meets the 404
// behind the fault, so 2 tries; a 404 is a final answer, so "/fehlt" has 1. The 503 here names no
// pause; in the pace tests, where it names one, a page gets up to ten tries.
TEST_F(ScrapeAgainstShop, ReadsAreTriedAgainAfterPassingFaultsAndReportedOnce) {
  std::mutex mutex;
  std::vector<scrape::Outcome> outcomes;
  scrape::Session s = scrape::Session::New();
  ASSERT_FALSE(s.OnDone([&](const scrape::Outcome& o) {
    std::lock_guard lock(mutex);
    outcomes.push_back(o);
    outcomes.back().document = nullptr;
  }));
  shop_.SetFault("/einmal", {.status = 503, .times = 1});
  shop_.SetFault("/immer", {.status = 502});
  shop_.SetFault("/fehlt", {.status = 404});
  shop_.SetFault("/form", {.status = 503});
  for (const char* path : {"/einmal", "/immer", "/fehlt"}) ASSERT_FALSE(s.Visit(Url(path)));
  ASSERT_FALSE(s.Post(Url("/form"), {{"a", "1"}}));
  s.Wait();
  const struct {
    const char* path;
    long status;
    int tries;
  } expected[] = {{"/einmal", 404, 2}, {"/immer", 502, 3}, {"/fehlt", 404, 1}, {"/form", 503, 1}};
  // Four requests give four outcomes, although the shop received seven: tries in between are not
  // reported.
  ASSERT_EQ(outcomes.size(), 4u);
  for (const auto& e : expected) {
    const auto it = std::find_if(outcomes.begin(), outcomes.end(),
                                 [&](const scrape::Outcome& o) { return o.url == Url(e.path); });
    ASSERT_NE(it, outcomes.end()) << e.path;
    EXPECT_EQ(it->status, e.status) << e.path;
    EXPECT_EQ(it->tries, e.tries) << e.path;
    EXPECT_EQ(shop_.RequestsTo(e.path).size(), static_cast<std::size_t>(e.tries)) << e.path;
  }
}

TEST_F(ScrapeAgainstShop, AGetThroughAnyCloneIsRefusedAfterwardsButPostsAreNot) {
  scrape::Session s = scrape::Session::New();
  scrape::Session clone = s.Clone();
  EXPECT_FALSE(s.Visit(Url("/")));
  // Clones share the record of visited addresses, so a GET through one blocks it for the other.
  EXPECT_TRUE(clone.Visit(Url("/")));
  EXPECT_TRUE(s.Visit(Url("/")));
  EXPECT_FALSE(clone.Post(Url("/"), {}));
  EXPECT_FALSE(clone.Post(Url("/"), {}));
  clone.Wait();  // waits for the requests of the original too
  // One GET and two posts; the refused visits never reached the shop.
  EXPECT_EQ(shop_.RequestsTo("/").size(), 3u);
}

TEST_F(ScrapeAgainstShop, CutsBodiesAtTheLimitWithoutFailing) {
  // The padding brings the reply to 11 MiB, and the page's element must still be found under the
  // default options.
  shop_.SetFault("/", {.pad_to_bytes = 11u * 1024u * 1024u});
  EXPECT_EQ(Matches("/"), 1);
  // The same page with the element beyond the limit: the cut body no longer holds it.
  std::string late(64 * 1024, ' ');
  // The 65536 blanks put the element beyond the limit of 32768 bytes used below.
  late = "<html><body>" + late + "<div id=\"contentWrapper\">x</div></body></html>";
  shop_.SetFault("/spaet", {.status = 200, .body = late});
  EXPECT_EQ(Matches("/spaet", {.max_body = 32 * 1024}), 0);
  // The first 12 characters are "<html><body>", so an element is placed right behind them, inside
  // the limit. The later one is cut off again, which leaves one match and not two.
  shop_.SetFault("/frueh",
                 {.status = 200,
                  .body = late.substr(0, 12) + "<div id=\"contentWrapper\">" + late.substr(12)});
  EXPECT_EQ(Matches("/frueh", {.max_body = 32 * 1024}), 1);
}

TEST_F(ScrapeAgainstShop, HandlersRunForEveryMatchInDocumentOrder) {
  scrape::Session s = scrape::Session::New();
  auto seen = std::make_shared<std::vector<std::string>>();
  auto mutex = std::make_shared<std::mutex>();
  // One handler serves both selectors and runs once for each matching element.
  ASSERT_FALSE(s.OnHTML("li.artnr, li.facturer", [seen, mutex](const html::Element& e) {
    std::lock_guard lock(*mutex);
    seen->push_back(std::string(e.Attr("class")));
  }));
  const sim::ShopArticle& a = shop_.Catalogue().front();
  ASSERT_FALSE(s.Visit(Url(a.Link())));
  s.Wait();
  // Read without the lock, since after Wait no handler is running any more.
  EXPECT_EQ(*seen, (std::vector<std::string>{"artnr", "facturer"}));
}

}  // namespace
}  // namespace orvandel
