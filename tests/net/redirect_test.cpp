// Redirects: the rule both clients follow, against a scripted peer; then the HTTP client and
// the scraping session against two servers on loopback: "here" (the origin the request was
// made for) and "there" (another port, so another origin).
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "net/http.h"
#include "net/redirect.h"
#include "net/scrape.h"

namespace orvandel {
namespace {

// Each case: the first hop, the answers the peer gives in turn (status and Location; status 0
// for a hop without an answer), the limit, and what was sent as "METHOD url body headers".
TEST(RedirectRule, DecidesMethodBodyHeadersAndEnd) {
  const struct {
    std::string label;
    // Gives method, address and whether there is a body; the remaining fields keep their defaults,
    // under which the first hop carries its headers and has no time limit.
    http::Hop first;
    std::vector<std::pair<long, std::string>> answers;
    // Counts redirects, not requests: with 2, three hops are sent, and the redirect that answers
    // the third ends the run as kTooManyRedirects.
    int max_redirects;
    // kAnswer also covers a redirect that is handed back instead of followed, such as a 302
    // without Location or a 308 that would take a body to another origin.
    http::Followed end;
    std::vector<std::string> sent;
  } cases[] = {
      {"302 keeps the origin's headers",
       {"GET", "http://a/1", false},
       {{302, "http://a/2"}, {200, ""}},
       10,
       http::Followed::kAnswer,
       {"GET http://a/1 - headers", "GET http://a/2 - headers"}},
      {"303 turns a post into a read without body",
       {"POST", "http://a/1", true},
       {{303, "http://a/2"}, {200, ""}},
       10,
       http::Followed::kAnswer,
       {"POST http://a/1 body headers", "GET http://a/2 - headers"}},
      {"301 leaves HEAD a HEAD",
       {"HEAD", "http://a/1", false},
       {{301, "http://a/2"}, {200, ""}},
       10,
       http::Followed::kAnswer,
       {"HEAD http://a/1 - headers", "HEAD http://a/2 - headers"}},
      {"307 re-sends the body to its own origin",
       {"PUT", "http://a/1", true},
       {{307, "http://a:80/2"}, {200, ""}},
       10,
       http::Followed::kAnswer,
       {"PUT http://a/1 body headers", "PUT http://a:80/2 body headers"}},
      {"308 to another origin with a body is the answer",
       {"POST", "http://a/1", true},
       {{308, "https://a/2"}},
       10,
       http::Followed::kAnswer,
       {"POST http://a/1 body headers"}},
      {"the headers stay behind once a hop left the origin, also on the way back",
       {"GET", "http://a/1", false},
       {{302, "http://b/2"}, {307, "http://a/3"}, {200, ""}},
       10,
       http::Followed::kAnswer,
       {"GET http://a/1 - headers", "GET http://b/2 - -", "GET http://a/3 - -"}},
      {"a redirect without Location is the answer",
       {"GET", "http://a/1", false},
       {{302, ""}},
       10,
       http::Followed::kAnswer,
       {"GET http://a/1 - headers"}},
      {"the redirect after the limit ends it",
       {"GET", "http://a/1", false},
       {{302, "http://a/2"}, {302, "http://a/3"}, {302, "http://a/4"}},
       2,
       http::Followed::kTooManyRedirects,
       {"GET http://a/1 - headers", "GET http://a/2 - headers", "GET http://a/3 - headers"}},
      {"a hop without an answer ends it",
       {"GET", "http://a/1", false},
       {{302, "http://a/2"}, {0, ""}},
       10,
       http::Followed::kFailed,
       {"GET http://a/1 - headers", "GET http://a/2 - headers"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> sent;
    // The callback plays the peer: it notes each hop and hands back the next answer of the row, so
    // no network is involved.
    const http::Followed end =
        http::FollowRedirects(c.first, c.max_redirects, [&](const http::Hop& hop) {
          sent.push_back(hop.method + " " + hop.url + (hop.has_body ? " body" : " -") +
                         (hop.keeps_headers ? " headers" : " -"));
          // The rows set no time limit, and a hop must not be given one on the way.
          EXPECT_EQ(hop.timeout_ms, 0) << c.label;
          // The hop is already noted, so the first one reads answers[0]. One hop more than the row
          // has answers makes at() throw instead of reading past the end.
          const auto& [status, location] = c.answers.at(sent.size() - 1);
          // Status 0 becomes an answer whose first field is false, which the rule reports as
          // kFailed.
          return http::HopAnswer{status != 0, status, location};
        });
    EXPECT_EQ(end, c.end) << c.label;
    EXPECT_EQ(sent, c.sent) << c.label;
  }
}

TEST(RedirectRule, EachHopGetsWhatIsLeftOfTheTimeLimit) {
  std::vector<long> limits;
  // The last two values are the headers flag and the limit of 5000 ms for all hops together.
  const http::Hop first{"GET", "http://a/1", false, true, 5000};
  http::FollowRedirects(first, 10, [&](const http::Hop& hop) {
    limits.push_back(hop.timeout_ms);
    // Only the first hop is slow, so the second must be given less. The check below asks for 49 ms
    // instead of 50, which leaves one for rounding to whole milliseconds.
    if (limits.size() == 1) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The first hop gets a 302, the second a 200 that ends the run; its Location has no effect.
    return http::HopAnswer{true, limits.size() == 1 ? 302L : 200L, "http://a/2"};
  });
  ASSERT_EQ(limits.size(), 2u);
  // Some of the limit may be used up before the first hop starts, so it need not be exactly 5000.
  EXPECT_LE(limits[0], 5000);
  EXPECT_GT(limits[0], 0);
  // The first hop took at least 50 ms of the limit.
  EXPECT_LE(limits[1], limits[0] - 49);
  EXPECT_GT(limits[1], 0);
}

// One request as it reached a peer; session is its "pxsessionid" header, empty when it was not
// sent.
struct Seen {
  std::string method, target, body, session;
};

// A loopback server that notes each request and answers it with "ok" unless redirect_ decides
// otherwise. The handlers run on the server's threads, so the list of requests is locked;
// redirect_ is not, and has to be set before the first request.
class Peer {
 public:
  Peer() {
    const auto handler = [this](const httplib::Request& req, httplib::Response& res) {
      {
        // The request is noted before its answer goes out, so a client that has its answer finds
        // the request in Received(). The lock ends before redirect_ runs.
        std::lock_guard lock(mutex_);
        seen_.push_back({req.method, req.target, req.body, req.get_header_value("pxsessionid")});
      }
      if (redirect_) redirect_(req, res);
      // In httplib -1 means that no status has been set yet, so a status chosen by redirect_ stays
      // as it is.
      if (res.status == -1) res.status = 200;
      if (res.body.empty() && res.status == 200) res.set_content("ok", "text/plain");
    };
    server_.Get(".*", handler);
    server_.Post(".*", handler);
    server_.Put(".*", handler);
    // The system picks a free port, and it is known before the thread starts, so Url() works as
    // soon as the constructor returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    // Bound and listening already: a request made before the thread runs waits for it.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~Peer() {
    // stop() makes the listening call return; only then can join() finish. Destroying a thread
    // that has not been joined would end the program.
    server_.stop();
    thread_.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<Seen> Received() {
    std::lock_guard lock(mutex_);
    // Returns a copy, so the caller can read it while the server goes on.
    return seen_;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    seen_.clear();
  }
  std::function<void(const httplib::Request&, httplib::Response&)> redirect_;

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::vector<Seen> seen_;
};

class Redirects : public ::testing::Test {
 protected:
  void SetUp() override {
    // "/go/<status>/<here|there>" answers the status with a Location to "/target" there.
    here_.redirect_ = [this](const httplib::Request& req, httplib::Response& res) {
      // Other paths, "/target" among them, are left untouched and get the plain 200.
      if (!req.path.starts_with("/go/")) return;
      // In "/go/307/there" the three characters from index 4 on are "307".
      const int status = std::stoi(req.path.substr(4, 3));
      const bool far = req.path.ends_with("/there");
      res.status = status;
      res.set_header("Location", (far ? there_.Url() : here_.Url()) + "/target");
    };
  }
  // The request that ended the redirect, at "/target" on the server named by where ("here"
  // or "there"); none when where is empty, after checking that only the redirect was asked.
  std::optional<Seen> Arrived(const std::string& where, const std::string& label) {
    const auto here = here_.Received();
    const auto there = there_.Received();
    if (where.empty()) {
      // The one request is the redirect itself; nothing may have gone on to either server.
      EXPECT_EQ(here.size(), 1u) << label;
      EXPECT_TRUE(there.empty()) << label;
      return std::nullopt;
    }
    const auto& at = where == "here" ? here : there;
    EXPECT_FALSE(at.empty()) << label;
    // EXPECT_FALSE does not stop the function, and back() must not be called on an empty list.
    if (at.empty()) return std::nullopt;
    EXPECT_EQ(at.back().target, "/target") << label;
    return at.back();
  }

  Peer here_, there_;
};

TEST_F(Redirects, HeadersAndBodyGoAlongOnlyToTheSameOrigin) {
  const struct {
    std::string method;
    bool body;
    std::string path;
    long status;          // of the answer the caller gets
    std::string reached;  // "here", "there" or "" (the redirect was not followed)
    // What has to arrive at "/target"; an empty session means that the header was left behind.
    std::string method_there, body_there, session_there;
  } cases[] = {
      {"GET", false, "/go/302/here", 200, "here", "GET", "", "s1"},
      {"GET", false, "/go/302/there", 200, "there", "GET", "", ""},
      {"GET", false, "/go/307/there", 200, "there", "GET", "", ""},
      {"POST", true, "/go/303/here", 200, "here", "GET", "", "s1"},
      {"POST", true, "/go/302/there", 200, "there", "GET", "", ""},
      {"POST", true, "/go/307/here", 200, "here", "POST", "{\"a\":1}", "s1"},
      {"PUT", true, "/go/308/here", 200, "here", "PUT", "{\"a\":1}", "s1"},
      {"POST", true, "/go/307/there", 307, "", "", "", ""},
      {"PUT", true, "/go/308/there", 308, "", "", "", ""},
  };
  for (const auto& c : cases) {
    // Both servers live through all rows, and Arrived() counts requests, so each row starts with
    // empty lists.
    here_.Clear();
    there_.Clear();
    http::Client client;
    http::Request request;
    request.method = c.method;
    request.url = here_.Url() + c.path;
    // The session header stands for any header the caller adds: it may reach the other port in no
    // row, not even with a bodiless GET.
    request.headers.push_back({"pxsessionid", "s1"});
    if (c.body) {
      request.body = "{\"a\":1}";
      request.has_body = true;
      request.headers.push_back({"Content-Type", "application/json"});
    }
    request.follow_redirects = true;
    auto [response, err] = client.Do(request);
    ASSERT_FALSE(err) << c.method << " " << c.path << ": " << err.Text();
    // For a 307 or 308 that would take the body to the other origin the caller gets the redirect's
    // own status, not an error.
    EXPECT_EQ(response.status, c.status) << c.method << " " << c.path;
    const auto target = Arrived(c.reached, c.method + " " + c.path);
    if (!target) continue;
    EXPECT_EQ(target->method, c.method_there) << c.path;
    EXPECT_EQ(target->body, c.body_there) << c.path;
    EXPECT_EQ(target->session, c.session_there) << c.path;
  }
}

TEST_F(Redirects, ALoopEndsAfterTenRedirects) {
  // Every path redirects to "/again" on the same server, so only the limit can end the chain.
  there_.redirect_ = [this](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", there_.Url() + "/again");
  };
  http::Client client;
  http::Request request;
  request.url = there_.Url() + "/start";
  request.follow_redirects = true;
  auto [response, err] = client.Do(request);
  // The error names the address first asked for, not the one where the chain broke off.
  EXPECT_EQ(err.Text(), "GET " + there_.Url() + "/start: Maximum (10) redirects followed");
  // The first request plus ten followed redirects; the redirect answering the eleventh request is
  // not followed.
  EXPECT_EQ(there_.Received().size(), 11u);
}

TEST_F(Redirects, AShopFormIsResentOnlyToItsOwnOrigin) {
  const struct {
    std::string path;
    std::string reached;
    std::string method;
  } cases[] = {
      {"/go/307/here", "here", "POST"},  {"/go/308/here", "here", "POST"},
      {"/go/307/there", "", ""},         {"/go/308/there", "", ""},
      {"/go/302/there", "there", "GET"},
  };
  for (const auto& c : cases) {
    here_.Clear();
    there_.Clear();
    // Each row uses a new session, so nothing a session remembers reaches the next one.
    scrape::Session session = scrape::Session::New();
    ASSERT_FALSE(session.Post(here_.Url() + c.path, {{"password", "geheim"}}));
    // The servers' lists are read only after Wait(), when the session has finished its requests.
    session.Wait();
    const auto target = Arrived(c.reached, c.path);
    if (!target) continue;
    EXPECT_EQ(target->method, c.method) << c.path;
    // After a 302 the form turns into a GET, and the password must not go along in its body.
    EXPECT_EQ(target->body, c.method == "POST" ? "password=geheim" : "") << c.path;
  }
}

// Links with characters an address may not hold are escaped, not dropped.
TEST_F(Redirects, LinksWithUnsafeCharactersAreRequestedEscaped) {
  // The target is compared as it stood in the request line, undecoded. The two UTF-8 bytes of "ä"
  // become "%C3%A4", and a "%20" already in the link stays instead of turning into "%2520".
  const struct {
    std::string link, target;
  } cases[] = {
      {"/artikel/a b", "/artikel/a%20b"},
      {"/artikel/Kabel-\xc3\xa4", "/artikel/Kabel-%C3%A4"},
      {"/artikel/\"x\"<y>{z}|^`", "/artikel/%22x%22%3Cy%3E%7Bz%7D%7C%5E%60"},
      {"/artikel/schon%20escaped?q=a b", "/artikel/schon%20escaped?q=a%20b"},
  };
  for (const auto& c : cases) {
    there_.Clear();
    scrape::Session session = scrape::Session::New();
    ASSERT_FALSE(session.Visit(there_.Url() + c.link)) << c.link;
    session.Wait();
    const auto seen = there_.Received();
    // Exactly one request: the link was neither dropped nor tried a second time in another form.
    ASSERT_EQ(seen.size(), 1u) << c.link;
    EXPECT_EQ(seen[0].target, c.target);
  }
}

}  // namespace
}  // namespace orvandel
