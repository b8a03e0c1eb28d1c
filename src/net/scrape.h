// A scraping HTTP session on libcurl for the web shop: a cookie jar shared by all clones and
// threads, background requests with a wait, handlers by CSS selector, per-host limits of
// parallel requests, form posts.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "markup/html.h"
#include "net/http.h"

namespace orvandel::scrape {

/// Form fields; they are sent with the names in alphabetical order.
using Form = std::map<std::string, std::string>;

/// Runs once for every element that matches its selector, on the thread that fetched the page.
using Handler = std::function<void(const html::Element&)>;

/// Settings of a session.
struct Options {
  long timeout_ms = 10'000;  ///< overall limit per request, redirects included; 0: none
  std::size_t max_body = 10u * 1024u * 1024u;  ///< longer bodies are cut here (not an error)
  int max_redirects = 9;  ///< redirects followed in a row; the next redirect reply is the reply
  std::string ca_file{};  ///< empty: the system's trust store only
};

/// How one request of a session ended, after its redirects and repeats.
struct Outcome {
  std::string method;
  std::string url;  ///< as given to Visit or Post
  http::Failure failure = http::Failure::kNone;
  long status = 0;           ///< status of the final answer; 0 when none came
  std::string content_type;  ///< of the final answer
  bool parsed = false;       ///< the answer was an HTML page below status 203 and was parsed
  int tries = 0;             ///< how often it was sent (reads are repeated, see http::Retryable)
  /// 429 or 503 when the shop refused the request for too many requests and it was given up
  /// (too many refusals, a pause asked beyond pace::kMaxWait: then maybe not sent at all, or
  /// cut_short); 0 otherwise.
  long refused = 0;
  /// A pause the shop asked for was ended by Ctrl+C (or the end of all transfers) before the
  /// request went out again.
  bool cut_short = false;
  const html::Document* document = nullptr;  ///< the parsed page during the call, else null
};

/// Runs once per request of the session it was registered on, after the page handlers, on
/// the thread that fetched it.
using DoneHandler = std::function<void(const Outcome&)>;

/// At most `parallelism` requests at once to hosts matching the glob ('*' and '?'), counted
/// together for all matching hosts. 0 means no limit.
struct LimitRule {
  std::string domain_glob;
  int parallelism = 0;
};

/// A scraping session. Every request keeps the pace the shop sets (net/pace.h): a refusal
/// for too many requests is waited out for the whole host, and the host's window narrows the
/// limit rules for a while. Copying a Session copies the handle (same handlers); Clone() makes a
/// new session that shares the cookie jar, the record of fetched addresses, the count of
/// running requests and the limit rules, but starts without handlers. A default-constructed
/// Session is unusable: every request fails with an error and Wait returns at once.
class Session;
namespace testing {
std::size_t HeldThreads(const Session& session);
}  // namespace testing

class Session {
 public:
  Session() = default;
  /// A new session with an empty cookie jar.
  static Session New(Options options = {});

  /// False for the unusable session.
  bool Valid() const { return collector_ != nullptr; }
  /// A session sharing jar, fetched record, running count and limits, without handlers.
  Session Clone() const;

  /// Registers a handler for the selector; a selector that does not compile is an error.
  Error OnHTML(std::string_view selector, Handler handler);
  /// Registers a function that learns how each request of this session ended.
  Error OnDone(DoneHandler handler);
  /// Adds a limit rule to the layer shared by all clones (a glob already present is kept).
  Error Limit(LimitRule rule);

  /// Starts a GET in the background. Refused at once with an error when the address was
  /// fetched before through this session or a clone, or when it is not an http(s) address.
  Error Visit(std::string_view url);
  /// True when a GET of the address went out through this session or a clone.
  bool WasFetched(std::string_view url) const;
  /// Forgets that the address was fetched, so that a later Visit reads it again.
  void Forget(std::string_view url) const;
  /// Starts a form POST in the background (never recorded or refused as fetched).
  Error Post(std::string_view url, const Form& form);
  /// Blocks until every request started on this session and its clones has finished.
  /// Must not be called from a handler.
  void Wait() const;

  struct Shared;
  struct Collector;

 private:
  friend std::size_t testing::HeldThreads(const Session& session);
  Error Start(std::string method, std::string_view url, std::string body);

  std::shared_ptr<Collector> collector_;
};

/// Hooks for tests only.
namespace testing {
/// Sessions made afterwards without a CA file of their own trust only this one (empty: the
/// system's trust store).
void UseCaFile(const std::string& path);
/// Threads of requests the session and its clones hold, running or ended but not yet joined.
std::size_t HeldThreads(const Session& session);
}  // namespace testing

/// The form encoding of the fields, names in alphabetical order ("a=1&b=x+y").
std::string EncodeForm(const Form& form);

/// Glob match with '*' (any run of characters) and '?' (one character).
bool GlobMatch(std::string_view pattern, std::string_view text);

}  // namespace orvandel::scrape
