#include "net/scrape.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/interrupt.h"
#include "base/text.h"
#include "net/http.h"
#include "net/pace.h"
#include "net/redirect.h"

namespace orvandel::scrape {

namespace {

using HandlerList = std::vector<std::pair<html::Selector, Handler>>;
using DoneList = std::vector<DoneHandler>;

struct Job {
  std::string method;
  std::string url;       // as given; the key of the fetched record
  std::string wire_url;  // as sent (blanks and other unsafe bytes escaped)
  std::string body;
  std::string host;  // name with ":port" when the address gives one; the key of its pace
  std::string path;  // the address's path, whose first segment is the kind of its pace
  std::shared_ptr<const HandlerList> handlers;
  std::shared_ptr<const DoneList> done;
  int rule = -1;  // index of the limit rule that counts this request, -1 for none
};

struct Rule {
  std::string glob;
  int parallelism = 0;
  int active = 0;
  std::deque<Job> queue;  // waiting for a free slot; their time limit has not started
};

struct Reply {
  bool ok = false;
  http::Failure failure = http::Failure::kNone;
  long status = 0;
  std::string content_type;
  std::string body;
  std::string retry_after;  // of the final answer
  long refused = 0;         // 429 or 503: the shop refused it for too many requests
  bool cut = false;         // a pause the shop asked for was cut short by Ctrl+C
};

bool ContainsHtml(std::string_view content_type) {
  return text::AsciiLower(content_type).find("html") != std::string::npos;
}

}  // namespace

struct Session::Shared {
  Options options;
  std::string user_agent = http::UserAgent();
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  std::mutex mutex;  // guards everything below
  std::condition_variable idle;
  std::unordered_set<std::string> fetched;
  int running = 0;
  std::vector<Rule> rules;
  std::vector<std::thread> threads;
  // Workers of `threads` that have ended (their function returns at once), to be joined by
  // the next request started, so that a long session keeps no stack of a finished request.
  std::vector<std::thread::id> ended;
  // Easy handles of finished workers, each with its kept connection, for the next ones.
  std::vector<CURL*> idle_easies;

  explicit Shared(Options o);
  ~Shared();
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;
};

struct Session::Collector {
  std::shared_ptr<Shared> shared;
  std::mutex mutex;
  std::shared_ptr<const HandlerList> handlers = std::make_shared<HandlerList>();
  std::shared_ptr<const DoneList> done = std::make_shared<DoneList>();
};

namespace {

void LockShare(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  auto* s = static_cast<Session::Shared*>(user);
  if (data >= 0 && data < CURL_LOCK_DATA_LAST) s->locks[data].lock();
}

void UnlockShare(CURL*, curl_lock_data data, void* user) {
  auto* s = static_cast<Session::Shared*>(user);
  if (data >= 0 && data < CURL_LOCK_DATA_LAST) s->locks[data].unlock();
}

struct Sink {
  std::string* body;
  std::size_t max;
  bool cut = false;
  std::string retry_after;  // of the answer being read
};

// Keeps the Retry-After of the answer being read; a new status line (an interim answer, or
// the next hop) starts over.
std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  const std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    sink->retry_after.clear();
  } else if (const std::size_t colon = line.find(':');
             colon != std::string_view::npos &&
             text::EqualsIgnoringAsciiCase(line.substr(0, colon), "Retry-After")) {
    sink->retry_after = std::string(text::TrimSpace(line.substr(colon + 1)));
  }
  return n;
}

// Keeps at most max bytes; the rest of a longer body is not read at all.
std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  const std::size_t room = sink->max - sink->body->size();
  if (n > room) {
    sink->body->append(data, room);
    sink->cut = true;
    return 0;  // ends the transfer; the cut body is the reply
  }
  sink->body->append(data, n);
  return n;
}

// One request with its redirects, followed by the rule of redirect.h: curl's own limit drops
// the last redirect reply, and each hop must get only what is left of the time budget. A form
// (the login with its password) is re-sent on 307 and 308 only to the origin it was meant
// for; to another one, as beyond the limit, the redirect is the reply.
Reply Perform(CURL* easy, Session::Shared& s, const Job& job) {
  Reply reply;
  const http::Hop first{job.method, job.wire_url, job.method != "GET", true, s.options.timeout_ms};
  const http::Followed end =
      http::FollowRedirects(first, s.options.max_redirects, [&](const http::Hop& hop) {
        std::string received;
        Sink sink{&received, s.options.max_body, false, {}};
        curl_easy_setopt(easy, CURLOPT_URL, hop.url.c_str());
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, hop.timeout_ms);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &sink);
        // A form post goes out on a connection of its own: libcurl would send it once more
        // when a kept connection turned out closed before the answer.
        curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, hop.method == "GET" ? 0L : 1L);
        curl_slist* headers = curl_slist_append(nullptr, "Accept: */*");
        headers = curl_slist_append(headers, "Expect:");
        if (hop.method == "GET") {
          curl_easy_setopt(easy, CURLOPT_POSTFIELDS, nullptr);
          curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(-1));
          curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
          curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        } else {
          curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST,
                           hop.method == "POST" ? nullptr : hop.method.c_str());
          headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
          curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                           static_cast<curl_off_t>(job.body.size()));
          curl_easy_setopt(easy, CURLOPT_POSTFIELDS, job.body.data());
        }
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        const CURLcode code = curl_easy_perform(easy);
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, nullptr);
        curl_slist_free_all(headers);
        if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && sink.cut)) {
          reply = Reply{};
          reply.failure = http::ClassifyCode(static_cast<int>(code));
          return http::HopAnswer{};
        }
        http::HopAnswer answer{true, 0, ""};
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &answer.status);
        char* location = nullptr;
        curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
        if (location) answer.location = location;
        char* content_type = nullptr;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &content_type);
        reply.status = answer.status;
        reply.content_type = content_type ? content_type : "";
        reply.body = std::move(received);
        reply.retry_after = std::move(sink.retry_after);
        return answer;
      });
  reply.ok = end != http::Followed::kFailed;
  return reply;
}

bool Parsable(const Reply& reply) {
  return reply.ok && reply.status < 203 && ContainsHtml(reply.content_type);
}

void RunHandlers(const html::Document& doc, const HandlerList& handlers) {
  for (const auto& [selector, handler] : handlers) {
    for (const html::NodeId id : doc.Select(doc.Root(), selector)) {
      try {
        handler(html::Element(doc, id));
      } catch (...) {
        // A failing handler must not take the fetching thread down with it.
      }
    }
  }
}

// Ends a page's transfer once the process's transfers are to end (http::EndTransfersAt).
int OnProgress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return http::TransfersEnded() ? 1 : 0;
}

// An easy handle for one worker, kept across its requests so connections are reused. It is
// never reset: a reset loses the cookie file list, which libcurl then leaks.
CURL* NewEasy(Session::Shared& s) {
  CURL* easy = curl_easy_init();
  if (!easy) return nullptr;
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_SHARE, s.share);
  curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");  // the share alone does not switch cookies on
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, s.user_agent.c_str());
  // HTTP/1.1 on every system, as the ERP client speaks it (the Windows build has no other).
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, OnProgress);
  if (!s.options.ca_file.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, s.options.ca_file.c_str());
  return easy;
}

// A worker takes the easy handle a finished one left, so that its connection (and TLS
// session) serves the next page instead of a new one being set up.
CURL* TakeEasy(Session::Shared& s) {
  {
    std::lock_guard lock(s.mutex);
    if (!s.idle_easies.empty()) {
      CURL* easy = s.idle_easies.back();
      s.idle_easies.pop_back();
      return easy;
    }
  }
  return NewEasy(s);
}

// One request with its repeats: a read that met a broken connection, a timeout or a 502,
// 503 or 504 is tried again after a short pause, each try with the full time limit. A shop
// that refuses it for too many requests (429, or 503 with Retry-After) is waited out as
// net/pace.h says, for the whole host, and the request sent again: also a form, since the
// shop carried out none of a request it answered 429 (a 503 to a form is its answer).
Reply PerformWithRepeats(CURL* easy, Session::Shared& s, const Job& job, int& tries) {
  pace::Tries refusals;
  std::optional<Reply> refused;  // the last refusal, while the request waits to go again
  int repeats = 1;
  tries = 0;
  // Ctrl+C ends a pause at once; a form sent after it (the logout, which has a time of its
  // own) still waits a pause out within that time.
  const pace::Ending ending = job.method != "GET" && interrupt::Requested()
                                  ? pace::Ending::kAtTransferEnd
                                  : pace::Ending::kAtCtrlC;
  for (;;) {
    if (!pace::AwaitTurn(job.host, ending, job.path)) {
      // Not sent (again): the shop's pause is longer than is waited, or Ctrl+C ended it.
      Reply reply = refused ? std::move(*refused) : Reply{};
      if (!refused) reply.failure = http::Failure::kOther;
      reply.refused = refused ? reply.status : pace::LastRefusal(job.host);
      reply.cut = pace::LastCut() == pace::Cut::kInterrupted;
      return reply;
    }
    Reply reply = Perform(easy, s, job);
    ++tries;
    if (reply.ok) {
      const pace::Verdict verdict =
          pace::Judge(job.host, job.method, reply.status, reply.retry_after, refusals, job.path);
      if (verdict == pace::Verdict::kAgain) {
        refused = std::move(reply);
        continue;
      }
      if (verdict == pace::Verdict::kGiveUp) {
        reply.refused = reply.status;
        return reply;
      }
    }
    refused.reset();
    if (repeats >= http::kMaxTries || http::TransfersEnded() ||
        !http::Retryable(job.method, reply.failure, reply.status)) {
      return reply;
    }
    std::this_thread::sleep_for(http::RetryPause(repeats));
    ++repeats;
  }
}

// How many requests of the rule may run at once towards the host now.
int Allowed(const Rule& rule, const std::string& host) {
  return pace::Window(host, rule.parallelism);
}

void Report(const Job& job, const Reply& reply, int tries, const html::Document* doc) {
  if (job.done->empty()) return;
  Outcome outcome;
  outcome.method = job.method;
  outcome.url = job.url;
  outcome.failure = reply.ok ? http::Failure::kNone : reply.failure;
  if (!reply.ok && outcome.failure == http::Failure::kNone) outcome.failure = http::Failure::kOther;
  outcome.status = reply.ok ? reply.status : 0;
  outcome.content_type = reply.content_type;
  outcome.parsed = Parsable(reply);
  outcome.tries = tries;
  outcome.refused = reply.refused;
  outcome.cut_short = reply.cut;
  outcome.document = doc;
  for (const DoneHandler& handler : *job.done) {
    try {
      handler(outcome);
    } catch (...) {
      // As with the page handlers: the fetching thread goes on.
    }
  }
}

void Worker(std::shared_ptr<Session::Shared> s, Job job);

// Starts waiting requests of the rule on threads of their own while the host's window has
// room (it grows back after a pause). Called with s.mutex held.
void StartWaiting(const std::shared_ptr<Session::Shared>& s, Rule& rule) {
  while (!rule.queue.empty() && rule.active < Allowed(rule, rule.queue.front().host)) {
    Job next = std::move(rule.queue.front());
    rule.queue.pop_front();
    ++rule.active;
    try {
      s->threads.emplace_back(Worker, s, std::move(next));
    } catch (const std::system_error&) {
      // No thread to be had: the running workers take it when they are done.
      --rule.active;
      rule.queue.push_front(std::move(next));
      return;
    }
  }
}

void Worker(std::shared_ptr<Session::Shared> s, Job job) {
  CURL* easy = TakeEasy(*s);
  for (;;) {
    if (easy) {
      int tries = 0;
      Reply reply;
      std::optional<html::Document> doc;
      try {
        reply = PerformWithRepeats(easy, *s, job, tries);
        if (Parsable(reply) && (!job.handlers->empty() || !job.done->empty())) {
          doc.emplace(html::Document::Parse(reply.body));
          RunHandlers(*doc, *job.handlers);
        }
      } catch (...) {
        // Out of memory while reading or parsing: this page yields nothing.
        reply.ok = false;
        reply.failure = http::Failure::kOther;
        doc.reset();
      }
      Report(job, reply, tries, doc ? &*doc : nullptr);
    } else {
      Reply none;
      none.failure = http::Failure::kOther;
      Report(job, none, 0, nullptr);
    }
    std::lock_guard lock(s->mutex);
    --s->running;
    if (job.rule >= 0) {
      Rule& rule = s->rules[static_cast<std::size_t>(job.rule)];
      // After a pause the shop asked for, fewer requests run at once: a worker beyond the
      // host's window ends instead of taking the next one.
      if (!rule.queue.empty() && rule.active <= Allowed(rule, rule.queue.front().host)) {
        job = std::move(rule.queue.front());
        rule.queue.pop_front();
        StartWaiting(s, rule);
        continue;  // the slot passes straight to the next waiting request
      }
      --rule.active;
    }
    if (easy) {
      try {
        s->idle_easies.push_back(easy);
      } catch (...) {
        curl_easy_cleanup(easy);
      }
    }
    try {
      s->ended.push_back(std::this_thread::get_id());
    } catch (...) {
      // Joined by the next wait instead.
    }
    if (s->running == 0) s->idle.notify_all();
    break;
  }
}

// Takes the threads of workers that have ended out of the session's. Called with s.mutex
// held; they are joined without it.
std::vector<std::thread> TakeEnded(Session::Shared& s) {
  std::vector<std::thread> ended;
  if (s.ended.empty()) return ended;
  try {
    for (auto& t : s.threads) {
      if (std::find(s.ended.begin(), s.ended.end(), t.get_id()) != s.ended.end()) {
        ended.push_back(std::move(t));
      }
    }
  } catch (...) {
    // Out of memory: those not taken are joined by the next wait.
  }
  std::erase_if(s.threads, [](const std::thread& t) { return !t.joinable(); });
  s.ended.clear();
  return ended;
}

void JoinAll(std::vector<std::thread>& threads) {
  for (auto& t : threads) {
    if (!t.joinable()) continue;
    if (t.get_id() == std::this_thread::get_id()) {
      t.detach();  // the last owner is one of the workers, on its way out
    } else {
      t.join();
    }
  }
  threads.clear();
}

struct UrlParts {
  std::string host;  // host name with ":port" when the address gives one
  std::string wire;  // the address as it goes on the wire
  std::string path;
};

Result<UrlParts> ParseUrl(const std::string& url) {
  CURLU* u = curl_url();
  if (!u) return {UrlParts{}, Error("Adresse konnte nicht gelesen werden")};
  UrlParts parts;
  Error err;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_ALLOW_SPACE) != CURLUE_OK) {
    err = Errorf("ungültige Adresse {}", url);
  } else {
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    char* full = nullptr;
    char* path = nullptr;
    curl_url_get(u, CURLUPART_PATH, &path, 0);
    curl_url_get(u, CURLUPART_SCHEME, &scheme, 0);
    curl_url_get(u, CURLUPART_HOST, &host, 0);
    curl_url_get(u, CURLUPART_PORT, &port, 0);
    curl_url_get(u, CURLUPART_URL, &full, 0);
    const std::string s = scheme ? scheme : "";
    if (s != "http" && s != "https") {
      err = Errorf("Adresse {} ist keine http- oder https-Adresse", url);
    } else if (!host || !*host) {
      err = Errorf("Adresse {} nennt keinen Host", url);
    } else {
      parts.host = host;
      if (port) parts.host += std::string(":") + port;
      parts.wire = full ? full : url;
      parts.path = path ? path : "/";
    }
    curl_free(path);
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_free(full);
  }
  curl_url_cleanup(u);
  return {parts, err};
}

}  // namespace

Session::Shared::Shared(Options o) : options(std::move(o)) {
  http::GlobalInit();
  share = curl_share_init();
  if (share) {
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, LockShare);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, UnlockShare);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
}

Session::Shared::~Shared() {
  JoinAll(threads);
  for (CURL* easy : idle_easies) curl_easy_cleanup(easy);
  if (share) curl_share_cleanup(share);
}

namespace {
std::mutex g_ca_file_mutex;
std::string g_ca_file;
}  // namespace

namespace testing {
void UseCaFile(const std::string& path) {
  std::lock_guard lock(g_ca_file_mutex);
  g_ca_file = path;
}
std::size_t HeldThreads(const Session& session) {
  if (!session.collector_) return 0;
  Session::Shared& s = *session.collector_->shared;
  std::lock_guard lock(s.mutex);
  return s.threads.size();
}
}  // namespace testing

Session Session::New(Options options) {
  if (options.ca_file.empty()) {
    std::lock_guard lock(g_ca_file_mutex);
    options.ca_file = g_ca_file;
  }
  Session session;
  session.collector_ = std::make_shared<Collector>();
  session.collector_->shared = std::make_shared<Shared>(std::move(options));
  return session;
}

Session Session::Clone() const {
  Session session;
  if (!collector_) return session;
  session.collector_ = std::make_shared<Collector>();
  session.collector_->shared = collector_->shared;
  return session;
}

Error Session::OnHTML(std::string_view selector, Handler handler) {
  if (!collector_) return Error("Sitzung ist nicht verfügbar");
  auto [compiled, err] = html::Selector::Compile(selector);
  if (err) return err;
  std::lock_guard lock(collector_->mutex);
  auto list = std::make_shared<HandlerList>(*collector_->handlers);
  list->emplace_back(std::move(compiled), std::move(handler));
  collector_->handlers = std::move(list);
  return Error();
}

Error Session::OnDone(DoneHandler handler) {
  if (!collector_) return Error("Sitzung ist nicht verfügbar");
  std::lock_guard lock(collector_->mutex);
  auto list = std::make_shared<DoneList>(*collector_->done);
  list->push_back(std::move(handler));
  collector_->done = std::move(list);
  return Error();
}

Error Session::Limit(LimitRule rule) {
  if (!collector_) return Error("Sitzung ist nicht verfügbar");
  Shared& s = *collector_->shared;
  std::lock_guard lock(s.mutex);
  for (const Rule& r : s.rules) {
    if (r.glob == rule.domain_glob) return Error();
  }
  s.rules.push_back(Rule{std::move(rule.domain_glob), rule.parallelism, 0, {}});
  return Error();
}

Error Session::Visit(std::string_view url) { return Start("GET", url, {}); }

bool Session::WasFetched(std::string_view url) const {
  if (!collector_) return false;
  Shared& s = *collector_->shared;
  std::lock_guard lock(s.mutex);
  return s.fetched.count(std::string(url)) > 0;
}

void Session::Forget(std::string_view url) const {
  if (!collector_) return;
  Shared& s = *collector_->shared;
  std::lock_guard lock(s.mutex);
  s.fetched.erase(std::string(url));
}

Error Session::Post(std::string_view url, const Form& form) {
  return Start("POST", url, EncodeForm(form));
}

Error Session::Start(std::string method, std::string_view url, std::string body) {
  if (!collector_) return Error("Sitzung ist nicht verfügbar");
  Job job;
  job.method = std::move(method);
  job.url = std::string(url);
  job.body = std::move(body);
  auto [parts, err] = ParseUrl(job.url);
  if (err) return err;
  job.wire_url = http::EscapeUnsafe(parts.wire);
  job.host = text::AsciiLower(parts.host);
  job.path = parts.path;
  {
    std::lock_guard lock(collector_->mutex);
    job.handlers = collector_->handlers;
    job.done = collector_->done;
  }
  const std::shared_ptr<Shared>& shared = collector_->shared;
  Shared& s = *shared;
  if (!s.share) return Error("HTTP-Client konnte nicht erstellt werden");

  std::vector<std::thread> ended;
  {
    std::lock_guard lock(s.mutex);
    ended = TakeEnded(s);
  }
  JoinAll(ended);

  std::lock_guard lock(s.mutex);
  const bool is_get = job.method == "GET";
  if (is_get && !s.fetched.insert(job.url).second) {
    return Errorf("{} wurde bereits abgerufen", job.url);
  }
  for (std::size_t i = 0; i < s.rules.size(); ++i) {
    if (GlobMatch(s.rules[i].glob, parts.host)) {
      job.rule = static_cast<int>(i);
      break;
    }
  }
  Rule* rule = job.rule >= 0 ? &s.rules[static_cast<std::size_t>(job.rule)] : nullptr;
  if (rule && rule->parallelism <= 0) {
    job.rule = -1;
    rule = nullptr;
  }
  ++s.running;
  if (rule && rule->active >= Allowed(*rule, job.host)) {
    rule->queue.push_back(std::move(job));
    return Error();
  }
  if (rule) ++rule->active;
  const std::string url_copy = job.url;
  try {
    s.threads.emplace_back(Worker, shared, std::move(job));
  } catch (const std::system_error& e) {
    --s.running;
    if (rule) --rule->active;
    if (is_get) s.fetched.erase(url_copy);
    if (s.running == 0) s.idle.notify_all();
    return Errorf("Anfrage an {} konnte nicht gestartet werden: {}", url_copy, e.what());
  }
  return Error();
}

void Session::Wait() const {
  if (!collector_) return;
  Shared& s = *collector_->shared;
  std::vector<std::thread> done;
  {
    std::unique_lock lock(s.mutex);
    s.idle.wait(lock, [&] { return s.running == 0; });
    done.swap(s.threads);
    s.ended.clear();
  }
  JoinAll(done);
}

std::string EncodeForm(const Form& form) {
  std::string out;
  for (const auto& [name, value] : form) {
    if (!out.empty()) out += '&';
    out += http::QueryEscape(name);
    out += '=';
    out += http::QueryEscape(value);
  }
  return out;
}

bool GlobMatch(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace orvandel::scrape
