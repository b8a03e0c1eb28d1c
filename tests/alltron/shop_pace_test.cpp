// The shop's pace through the shop session and the searches' HTTP client: a shop that says
// "slow down" is waited out for the whole host, and a request fails only when the shop keeps
// refusing, with a line that says so.
#include <fmt/chrono.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "alltron/alltron.h"
#include "base/interrupt.h"
#include "net/http.h"
#include "net/pace.h"
#include "net/scrape.h"
#include "sim/shop/fake_shop.h"

namespace orvandel {
namespace {

using Clock = std::chrono::steady_clock;

// Runs one session against one fake shop. The shop's observer notes every answer with its time and
// the session's handler notes every outcome; both are called while requests run, so the lists are
// guarded by mutex_. The usual order in a test is: set faults, visit, Wait, then look up outcomes.
class ShopPaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pauses are kept outside the fixture and would otherwise hold back the requests of the
    // next test.
    pace::testing::Reset();
    shop_.SetObserver([this](const sim::ShopRequest& r, int status) {
      std::lock_guard lock(mutex_);
      seen_.push_back({r.method + " " + r.path, status, Clock::now()});
    });
    // These calls return an error that tests true on failure, so ASSERT_FALSE means that they
    // worked.
    ASSERT_FALSE(shop_.Start());
    ASSERT_FALSE(session_.OnDone([this](const scrape::Outcome& o) {
      std::lock_guard lock(mutex_);
      outcomes_.push_back(o);
      // The copy outlives the handler's call, so it lets go of the parsed page.
      outcomes_.back().document = nullptr;
    }));
  }
  void TearDown() override {
    // Requests still running need the shop and write to the lists, so they have to end before the
    // shop stops.
    session_.Wait();
    shop_.Stop();
    pace::testing::Reset();
    // The Ctrl+C noted by one test must not cut short the requests of the next.
    interrupt::detail::Begin("");
  }

  std::string Url(std::string_view path) const { return shop_.BaseUrl() + std::string(path); }
  // Pauses are looked up by host and port together.
  std::string Host() const { return "shop.alltron.localhost:" + std::to_string(shop_.Port()); }

  // Call it after Wait, since an outcome is noted only when its request has ended, and without
  // holding mutex_, which is locked here. A missing path fails the test but returns an empty
  // Outcome, so the end iterator is not dereferenced.
  scrape::Outcome OutcomeOf(std::string_view path) {
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(outcomes_.begin(), outcomes_.end(),
                                 [&](const scrape::Outcome& o) { return o.url == Url(path); });
    EXPECT_NE(it, outcomes_.end()) << path;
    return it == outcomes_.end() ? scrape::Outcome{} : *it;
  }

  // Waits until the session holds the shop back (it has read a refusal).
  void AwaitHoldBack() {
    // Only a refusal ends this loop, so the fault must be set and the page visited before.
    while (pace::testing::HeldFor(Host()) == std::chrono::milliseconds(0)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  struct Seen {
    std::string request;
    int status;
    Clock::time_point at;
  };

  // Members are destroyed in reverse order, the lists and the mutex before the session and the
  // shop. TearDown must therefore have ended all requests by then.
  sim::FakeShop shop_;
  scrape::Session session_ = scrape::Session::New();
  std::mutex mutex_;
  std::vector<Seen> seen_;
  std::vector<scrape::Outcome> outcomes_;
};

// An HTTP date this many seconds from now.
std::string DateIn(int seconds) {
  // The time is cut to whole seconds, so DateIn(1) called at 10.9 s names 11 s, a pause of only
  // 0.1 s.
  return fmt::format("{:%a, %d %b %Y %H:%M:%S} GMT", fmt::gmtime(std::time(nullptr) + seconds));
}

// The four faults give the pause as seconds, as a date, not at all and as zero. Tries are the
// refusals plus the request that got through: two refusals for "/sekunden" make 3.
TEST_F(ShopPaceTest, RefusalsAreWaitedOutAndTheRequestSentAgainFormsToo) {
  shop_.SetFault("/sekunden", {.status = 429, .times = 2, .retry_after = "1"});
  shop_.SetFault("/datum", {.status = 503, .times = 1, .retry_after = DateIn(1)});
  shop_.SetFault("/ohne", {.status = 429, .times = 1});
  shop_.SetFault("/form", {.status = 429, .times = 1, .retry_after = "0"});
  for (const char* path : {"/sekunden", "/datum", "/ohne"}) ASSERT_FALSE(session_.Visit(Url(path)));
  ASSERT_FALSE(session_.Post(Url("/form"), {{"a", "1"}}));
  session_.Wait();
  const struct {
    const char* path;
    int tries;
  } expected[] = {{"/sekunden", 3}, {"/datum", 2}, {"/ohne", 2}, {"/form", 2}};
  for (const auto& e : expected) {
    const scrape::Outcome o = OutcomeOf(e.path);
    EXPECT_EQ(o.status, 404) << e.path;  // the page the fault stood in front of
    EXPECT_EQ(o.tries, e.tries) << e.path;
    // The last answer was no refusal, so earlier ones leave no trace here and the page gets its
    // ordinary problem line.
    EXPECT_EQ(o.refused, 0) << e.path;
    EXPECT_FALSE(o.cut_short) << e.path;
    EXPECT_EQ(alltron::PageProblem(o), "Status 404") << e.path;
    EXPECT_EQ(shop_.RequestsTo(e.path).size(), static_cast<std::size_t>(e.tries)) << e.path;
  }
  // The form sent again must carry its fields again.
  EXPECT_EQ(shop_.RequestsTo("/form").back().body, "a=1");
}

TEST_F(ShopPaceTest, NoRequestToTheShopStartsUntilItsPauseIsOverSearchesIncluded) {
  shop_.SetFault("/erste", {.status = 429, .times = 1, .retry_after = "1"});
  ASSERT_FALSE(session_.Visit(Url("/erste")));
  // Without this wait the next requests could leave before the refusal is read, and would rightly
  // arrive within the second.
  AwaitHoldBack();
  // Another page of the session, one of a clone, and a search through the HTTP client.
  ASSERT_FALSE(session_.Visit(Url("/zweite")));
  scrape::Session clone = session_.Clone();
  ASSERT_FALSE(clone.Visit(Url("/dritte")));
  http::Client client;
  http::Request search;
  search.url = Url("/json/searchSuggestion?searchTerm=x");
  // This makes the client's request keep to the shop's pause as the session's pages do.
  search.paced = true;
  const auto [answer, err] = client.Do(search);
  EXPECT_FALSE(err) << err.Text();
  EXPECT_EQ(answer.status, 200);
  session_.Wait();
  std::lock_guard lock(mutex_);
  const auto refusal =
      std::find_if(seen_.begin(), seen_.end(), [](const Seen& s) { return s.status == 429; });
  ASSERT_NE(refusal, seen_.end());
  std::vector<std::string> after;
  for (auto it = refusal + 1; it != seen_.end(); ++it) {
    // Whatever the shop saw after the refusal, the repeated "/erste" included, must come at least
    // the full second later.
    EXPECT_GE(it->at - refusal->at, std::chrono::seconds(1)) << it->request;
    after.push_back(it->request);
  }
  // After the pause the requests start in no fixed order, so they are sorted before the
  // comparison.
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, (std::vector<std::string>{"GET /dritte", "GET /erste",
                                             "GET /json/searchSuggestion", "GET /zweite"}));
}

TEST_F(ShopPaceTest, APauseBeyondTwoMinutesFailsThePageAtOnceWithTheThrottledLine) {
  // One second over the two minutes. Without a number of times the fault stays in place.
  shop_.SetFault("/lange", {.status = 429, .retry_after = "121"});
  shop_.SetFault("/datum", {.status = 429, .retry_after = DateIn(3600)});
  ASSERT_FALSE(session_.Visit(Url("/lange")));
  session_.Wait();
  // The shop refuses until then: the next page is not even sent.
  ASSERT_FALSE(session_.Visit(Url("/danach")));
  session_.Wait();
  const scrape::Outcome first = OutcomeOf("/lange");
  EXPECT_EQ(first.status, 429);
  EXPECT_EQ(first.tries, 1);
  EXPECT_EQ(first.refused, 429);
  EXPECT_EQ(alltron::PageProblem(first), "Alltron hat zu viele Anfragen abgewiesen (429)");
  const scrape::Outcome next = OutcomeOf("/danach");
  // Zero tries, as nothing was sent. The outcome still carries the 429 that caused the pause,
  // which gives it the same line as the first page.
  EXPECT_EQ(next.tries, 0);
  EXPECT_EQ(next.refused, 429);
  EXPECT_EQ(alltron::PageProblem(next), "Alltron hat zu viele Anfragen abgewiesen (429)");
  EXPECT_EQ(shop_.RequestsTo("/danach").size(), 0u);
}

TEST_F(ShopPaceTest, AShopThatKeepsRefusingFailsThePageAfterTenRefusals) {
  // A pause of zero keeps ten refusals quick. The tenth ends the page, so the shop sees exactly 10
  // requests.
  shop_.SetFault("/immer", {.status = 503, .retry_after = "0"});
  ASSERT_FALSE(session_.Visit(Url("/immer")));
  session_.Wait();
  const scrape::Outcome o = OutcomeOf("/immer");
  EXPECT_EQ(o.status, 503);
  EXPECT_EQ(o.tries, 10);
  EXPECT_EQ(alltron::PageProblem(o), "Alltron hat zu viele Anfragen abgewiesen (503)");
  EXPECT_EQ(shop_.RequestsTo("/immer").size(), 10u);
}

TEST_F(ShopPaceTest, CtrlCEndsAPauseAtOnceAndThePageIsNotSentAgain) {
  shop_.SetFault("/warten", {.status = 429, .retry_after = "100"});
  interrupt::detail::Begin("");
  ASSERT_FALSE(session_.Visit(Url("/warten")));
  // The pause must stand before the second page is asked for, so that this page is held back and
  // never reaches the shop.
  AwaitHoldBack();
  ASSERT_FALSE(session_.Visit(Url("/wartet-auch")));
  interrupt::detail::Note();
  session_.Wait();
  for (const char* path : {"/warten", "/wartet-auch"}) {
    const scrape::Outcome o = OutcomeOf(path);
    EXPECT_TRUE(o.cut_short) << path;
    EXPECT_EQ(alltron::PageProblem(o), "abgebrochen mit Ctrl+C, nicht bearbeitet") << path;
  }
  EXPECT_EQ(shop_.RequestsTo("/warten").size(), 1u);
  EXPECT_EQ(shop_.RequestsTo("/wartet-auch").size(), 0u);
}

TEST_F(ShopPaceTest, APageRateOfTheShopIsKeptWithEveryPageReadInTheEnd) {
  // Four pages a second, five at once asked for: the shop refuses some, none is lost.
  shop_.SetPageRate(4);
  ASSERT_FALSE(session_.Limit({"*alltron.*", 5}));
  std::vector<std::string> paths;
  for (const sim::ShopArticle& a : shop_.Catalogue()) paths.push_back(a.Link());
  // The catalogue must hold at least 12 articles; with fewer, resize would add empty paths.
  paths.resize(12);
  for (const auto& p : paths) ASSERT_FALSE(session_.Visit(Url(p)));
  session_.Wait();
  for (const auto& p : paths) {
    const scrape::Outcome o = OutcomeOf(p);
    EXPECT_EQ(o.status, 200) << p;
    EXPECT_TRUE(o.parsed) << p;
  }
  // Shows that the rate was really exceeded; otherwise the test would pass without a single
  // refusal to recover from.
  EXPECT_GT(shop_.RateRefusals(), 0);
}

}  // namespace
}  // namespace orvandel
