/*
 * Runs an HTTP or HTTPS shop on a local port that tests steer through setters and inspect through
 * its request log. Start configures and binds the server and runs it on a thread of its own, with
 * each connection on a worker of ConnectionQueue. For a request, Handle copies what was sent,
 * waits a drawn delay, and lets Answer settle the fault, pacing and latency before Route picks the
 * page method. Sessions, faults, the cart and the log are shared between workers and guarded by
 * mutex_, while the catalogue is read without it. Waits go through Sleep, which Stop cuts short.
 */
#include "sim/shop/fake_shop.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <random>

#include "base/text.h"
#include "sim/common/exclusive_port.h"
#include "sim/common/faults.h"
#include "sim/common/served_connections.h"

namespace orvandel::sim {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes one key or value of a form: "a%20b+c" becomes "a b c". A '%' without two hex digits
// behind it stays as it is, so a trailing "%4" comes out unchanged.
std::string FormDecode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && HexDigit(s[i + 1]) >= 0 &&
               HexDigit(s[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2]));
      // Skips the two digits; the loop's own ++i skips the '%'.
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Splits at '&' and '=' before decoding, so an encoded "%26" or "%3D" inside a value does not cut
// it. When a name comes twice the last value wins, and a name without '=' gets an empty value.
std::map<std::string, std::string> ParseForm(std::string_view body) {
  std::map<std::string, std::string> out;
  while (!body.empty()) {
    const auto amp = body.find('&');
    const std::string_view pair = body.substr(0, amp);
    const auto eq = pair.find('=');
    out[FormDecode(pair.substr(0, eq))] =
        eq == std::string_view::npos ? std::string() : FormDecode(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    body.remove_prefix(amp + 1);
  }
  return out;
}

// The fields of a form post: only a body sent as application/x-www-form-urlencoded counts
// (fields in the query or in a body of another type are not read, as a browser form post
// would never send them so).
std::map<std::string, std::string> PostedForm(const httplib::Request& req) {
  std::string type = req.get_header_value("Content-Type");
  // Cuts off parameters such as "; charset=utf-8"; without a ';' find returns npos and substr
  // keeps the whole string.
  type = type.substr(0, type.find(';'));
  if (text::ToLower(std::string(text::TrimSpace(type))) != "application/x-www-form-urlencoded") {
    return {};
  }
  return ParseForm(req.body);
}

// Returns two characters per byte, so the 16 bytes used for session ids and tokens give 32. The
// engine is shared by the workers, hence a mutex of its own; this function can therefore be called
// with or without mutex_ held.
std::string RandomHex(std::size_t bytes) {
  static std::mutex mutex;
  static std::mt19937_64 engine{std::random_device{}()};
  std::lock_guard lock(mutex);
  std::string out;
  static const char* hex = "0123456789abcdef";
  for (std::size_t i = 0; i < bytes; ++i) {
    const auto b = static_cast<unsigned>(engine() & 0xFF);
    // High half first: the byte 0xA7 gives 'a' and then '7'.
    out += hex[b >> 4];
    out += hex[b & 0xF];
  }
  return out;
}

constexpr const char* kHtml = "text/html; charset=utf-8";

// Counts the requests being answered and keeps the highest count seen.
class InFlight {
 public:
  InFlight(std::atomic<int>& now, std::atomic<int>& max) : now_(now) {
    const int current = ++now_;
    int seen = max.load();
    // Raises the maximum without a lock. A failed exchange reloads seen, so the loop ends as soon
    // as another thread has stored a value at least as high: if threads with 4 and 5 race over a
    // maximum of 3, it ends at 5 in either order.
    while (current > seen && !max.compare_exchange_weak(seen, current)) {
    }
  }
  ~InFlight() { --now_; }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;

 private:
  std::atomic<int>& now_;
};

}  // namespace

// Returns the first header of that name. An absent header and one sent empty both give an empty
// string; HasHeader tells them apart.
std::string ShopRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (text::EqualsIgnoringAsciiCase(key, name)) return value;
  }
  return {};
}

bool ShopRequest::HasHeader(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return text::EqualsIgnoringAsciiCase(h.first, name); });
}

// Gathers the cookies of all Cookie headers into one map, where a later one of the same name
// replaces an earlier one. Items without '=' are dropped, and only the first '=' separates, so
// "a=b=c" is the cookie a with the value "b=c".
std::map<std::string, std::string> ShopRequest::Cookies() const {
  std::map<std::string, std::string> out;
  for (const auto& [key, value] : headers) {
    if (!text::EqualsIgnoringAsciiCase(key, "Cookie")) continue;
    std::string_view rest = value;
    while (!rest.empty()) {
      const auto semi = rest.find(';');
      std::string_view item = text::TrimSpace(rest.substr(0, semi));
      const auto eq = item.find('=');
      if (eq != std::string_view::npos) {
        out[std::string(item.substr(0, eq))] = std::string(item.substr(eq + 1));
      }
      if (semi == std::string_view::npos) break;
      rest.remove_prefix(semi + 1);
    }
  }
  return out;
}

namespace {

// Lower-cased once, so that a search through a large catalogue costs no case folding.
std::vector<std::string> Haystacks(const std::vector<ShopArticle>& catalogue) {
  std::vector<std::string> out;
  out.reserve(catalogue.size());
  for (const ShopArticle& a : catalogue) {
    // The spaces keep a search word from matching across the end of one field and the start of the
    // next, since ServeSuggestions splits its words at spaces. Entry i belongs to article i of the
    // catalogue, and the search relies on that.
    out.push_back(text::ToLower(a.name + " " + a.manufacturer + " " + a.id + " " +
                                a.manufacturer_number + " " + a.category));
  }
  return out;
}

}  // namespace

// haystacks_ is built from the member, not from the moved-from parameter, so catalogue_ must be
// declared ahead of haystacks_ in the class: members are initialised in the order of declaration.
FakeShop::FakeShop(std::vector<ShopArticle> catalogue)
    : catalogue_(std::move(catalogue)), haystacks_(Haystacks(catalogue_)) {}

FakeShop::FakeShop()
    : catalogue_(SampleCatalogue()), haystacks_(Haystacks(catalogue_)), cart_(SampleCart()) {}

FakeShop::~FakeShop() { Stop(); }

namespace {

// The server's workers; each task serves one accepted connection, so it counts the
// connection and waits the connection-setup delay first.
class ConnectionQueue : public httplib::TaskQueue {
 public:
  explicit ConnectionQueue(std::function<void()> on_connection)
      : on_connection_(std::move(on_connection)) {}
  void enqueue(std::function<void()> fn) override {
    // The callback runs on the worker and not in the accept loop, so the setup delay of one
    // connection does not hold up accepting the next.
    pool_.enqueue([this, fn = std::move(fn)] {
      on_connection_();
      fn();
    });
  }
  void shutdown() override { pool_.shutdown(); }

 private:
  std::function<void()> on_connection_;
  httplib::ThreadPool pool_{64};  // each kept-alive connection holds a worker
};

}  // namespace

// Takes effect at the next Start, which chooses the server type by whether a certificate path is
// set. BaseUrl looks at the same path for its scheme, so changing it while the server runs would
// make the two disagree.
void FakeShop::ServeTls(std::string cert_file, std::string key_file) {
  cert_file_ = std::move(cert_file);
  key_file_ = std::move(key_file);
}

void FakeShop::SetConnectDelay(int ms) { connect_delay_ms_ = ms; }

// Reads OpenSSL's own counter in the server's context. A plain server, and a shop that is not
// running, fail the cast and give 0, so the count has to be read before Stop destroys the server.
int FakeShop::TlsHandshakes() const {
  auto* tls = dynamic_cast<httplib::SSLServer*>(server_.get());
  return tls ? static_cast<int>(SSL_CTX_sess_accept_good(tls->ssl_context())) : 0;
}

// Counts the handshakes that reused an earlier session, under the same conditions as
// TlsHandshakes.
int FakeShop::ResumedTlsHandshakes() const {
  auto* tls = dynamic_cast<httplib::SSLServer*>(server_.get());
  return tls ? static_cast<int>(SSL_CTX_sess_hits(tls->ssl_context())) : 0;
}

// Port 0 lets the system choose a free port, which BaseUrl then reports. An empty Error means
// success. The new server stays in a local variable until it is bound, so after a failure server_
// is still empty and Start can be called again.
Error FakeShop::Start(int port) {
  if (server_) return Error("Der Shop läuft bereits");
  {
    // Clears what an earlier Stop left behind; with stopping_ still set, each Sleep would return
    // at once and delayed requests would be answered with 503.
    std::lock_guard lock(mutex_);
    stopping_ = false;
  }
  connections_ = 0;
  std::unique_ptr<httplib::Server> server;
  if (cert_file_.empty()) {
    server = std::make_unique<httplib::Server>();
  } else {
    auto tls = std::make_unique<httplib::SSLServer>(cert_file_.c_str(), key_file_.c_str());
    if (!tls->is_valid()) return Errorf("Shop: Zertifikat nicht lesbar: {}", cert_file_);
    static const unsigned char kContext[] = "orvandel-shop";
    // Names the context that sessions belong to when clients resume them; the "- 1" leaves out the
    // string's terminating zero.
    SSL_CTX_set_session_id_context(tls->ssl_context(), kContext, sizeof kContext - 1);
    server = std::move(tls);
  }
  const bool tls = !cert_file_.empty();
  // httplib calls this when it starts listening and takes ownership of the returned queue.
  server->new_task_queue = [this, tls] {
    return new ConnectionQueue([this, tls] {
      // With TLS the delay is waited twice, so 40 ms cost a new connection 80 ms, and a plain one
      // 40 ms. A Sleep broken off by Stop skips the second wait.
      ++connections_;
      // The TCP handshake's round trip, and the TLS handshake's (before httplib's own).
      if (Sleep(connect_delay_ms_) && tls) Sleep(connect_delay_ms_);
    });
  };
  server->set_tcp_nodelay(true);  // small replies must not wait for delayed acknowledgements
  // Connections are kept as a web server keeps them (nginx: 1,000 requests, 75 s idle), not
  // httplib's 5 requests and 5 s.
  server->set_keep_alive_max_count(1000);
  server->set_keep_alive_timeout(75);
  // Without SO_REUSEPORT (the library's default sets it): a second fake on the same fixed
  // port must fail to start instead of silently sharing the connections with the first.
  orvandel::sim::KeepPortExclusive(*server);
  const auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    Handle(req, res);
  };
  server->Get(".*", handler);
  server->Post(".*", handler);
  int bound = 0;
  if (port == 0) {
    bound = server->bind_to_any_port("127.0.0.1");
  } else if (server->bind_to_port("127.0.0.1", port)) {
    bound = port;
  }
  // Covers both ways of binding: bind_to_any_port reports failure with a negative number, and a
  // fixed port that could not be bound leaves the 0.
  if (bound <= 0) return Errorf("Shop konnte nicht an Port {} gebunden werden", port);
  port_ = bound;
  // Must come before the thread starts, because the thread reads server_.
  server_ = std::move(server);
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // The socket accepts from here on; wait until the loop runs so Stop never races it.
  for (int i = 0; i < 2000 && !server_->is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return Error();
}

// The order matters: stopping_ is set first so that sleeping handlers wake and finish, then the
// listener stops and the kept connections are ended, and only then is the thread joined. server_
// is released last because the thread runs inside it. A second call, or one without Start, finds
// no server and does nothing more, so the destructor can call it in any state.
void FakeShop::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_signal_.notify_all();
  if (server_) {
    server_->stop();
    // Idle kept connections would hold their workers, and the join, for the keep-alive time.
    orvandel::sim::EndServedConnections(port_);
    if (thread_.joinable()) thread_.join();
    server_.reset();
  }
}

std::string FakeShop::BaseUrl() const {
  return (cert_file_.empty() ? "http" : "https") + std::string("://shop.alltron.localhost:") +
         std::to_string(port_);
}

// The pointer leads into catalogue_, which nothing here changes after construction; that is why it
// stays valid for the shop's lifetime and is used without the lock. Returns null for an unknown
// id.
const ShopArticle* FakeShop::Find(std::string_view id) const {
  for (const ShopArticle& a : catalogue_) {
    if (a.id == id) return &a;
  }
  return nullptr;
}

void FakeShop::SetAccount(std::string email, std::string password) {
  std::lock_guard lock(mutex_);
  email_ = std::move(email);
  password_ = std::move(password);
}

void FakeShop::SetCart(std::vector<CartLine> lines) {
  std::lock_guard lock(mutex_);
  cart_ = std::move(lines);
}

void FakeShop::SetHighlightSuggestions(bool on) {
  std::lock_guard lock(mutex_);
  highlight_ = on;
}

void FakeShop::SetLoginPage(std::function<std::string(const std::string&)> render) {
  std::lock_guard lock(mutex_);
  login_page_ = std::move(render);
}

void FakeShop::SetFault(std::string path, PageFault fault) {
  std::lock_guard lock(mutex_);
  faults_[std::move(path)] = std::move(fault);
}

// Drops the page variants as well, but leaves the fault plan, the page rate and the latency as
// they are.
void FakeShop::ClearFaults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
  variants_.clear();
}

void FakeShop::SetPageVariant(std::string article_id, PageVariant variant) {
  std::lock_guard lock(mutex_);
  variants_[std::move(article_id)] = variant;
}

void FakeShop::SetLatency(int ms) {
  std::lock_guard lock(mutex_);
  latency_ms_ = ms;
}

void FakeShop::SetFaultPlan(std::shared_ptr<FaultPlan> plan) {
  std::lock_guard lock(mutex_);
  plan_ = std::move(plan);
}

// Limits article pages within a sliding second; 0 or less switches the limit off. Forgetting the
// pages served so far lets the new rate start with an empty window.
void FakeShop::SetPageRate(int pages_per_second) {
  std::lock_guard lock(mutex_);
  page_rate_ = pages_per_second;
  served_pages_.clear();
}

// Returns true when it has already written the response, and Answer must then stop. The page rate
// is checked first, then the plan may refuse the request or add a page time. The decision on the
// rate is made under mutex_, but the plan is used through a copied pointer after the lock is
// released, since Sleep takes mutex_ itself.
bool FakeShop::Pace(const httplib::Request& req, httplib::Response& res) {
  std::shared_ptr<FaultPlan> plan;
  bool limited = false;
  int retry_after = 0;
  {
    std::lock_guard lock(mutex_);
    plan = plan_;
    if (page_rate_ > 0 && req.path.starts_with("/artikel/")) {
      const auto now = std::chrono::steady_clock::now();
      // served_pages_ holds the times of the pages let through, oldest first, so dropping from the
      // front until one is younger than a second leaves just the current window.
      while (!served_pages_.empty() && now - served_pages_.front() >= std::chrono::seconds(1)) {
        served_pages_.pop_front();
      }
      if (static_cast<int>(served_pages_.size()) >= page_rate_) {
        limited = true;
        const auto free_at = served_pages_.front() + std::chrono::seconds(1);
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(free_at - now).count();
        // Rounds up to whole seconds: 700 ms left give (700 + 999) / 1000 = 1. The max covers a
        // rest below one millisecond, which is cut to 0 and would otherwise tell the client to
        // wait no time at all.
        retry_after = static_cast<int>(std::max<long long>(1, (ms + 999) / 1000));
      } else {
        // Only pages let through are noted, so refused attempts do not lengthen the wait.
        served_pages_.push_back(now);
      }
    }
  }
  if (limited) {
    ++rate_refusals_;
    res.status = 429;
    res.set_header("Retry-After", std::to_string(retry_after));
    res.set_content(shop_pages::SimplePage("Zu viele Anfragen", "Bitte versuchen Sie es später."),
                    kHtml);
    return true;
  }
  if (!plan) return false;
  const FaultPlan::ShopRefusal refusal = plan->DrawShopRefusal(req.method, req.path, req.target);
  if (refusal.status != 0) {
    res.status = refusal.status;
    res.set_header("Retry-After", refusal.retry_after);
    res.set_content(shop_pages::SimplePage("Zu viele Anfragen", "Bitte versuchen Sie es später."),
                    kHtml);
    return true;
  }
  const int page_ms = plan->DrawShopPageTime(req.method, req.path, req.target);
  if (page_ms > 0 && !Sleep(page_ms)) {
    res.status = 503;
    res.set_content("", "text/plain");
    return true;
  }
  return false;
}

void FakeShop::SetObserver(std::function<void(const ShopRequest&, int)> observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

std::vector<ShopRequest> FakeShop::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<ShopRequest> FakeShop::RequestsTo(std::string_view path) const {
  std::lock_guard lock(mutex_);
  std::vector<ShopRequest> out;
  for (const auto& r : requests_) {
    if (r.path == path) out.push_back(r);
  }
  return out;
}

void FakeShop::ClearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

std::string FakeShop::LastToken() const {
  std::lock_guard lock(mutex_);
  return last_token_;
}

int FakeShop::LoggedInSessions() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(std::count_if(sessions_.begin(), sessions_.end(),
                                        [](const auto& s) { return s.second.logged_in; }));
}

// Lists the users in the order they logged in, by the running number TakeLogin stores in since;
// the sessions themselves are keyed by random ids. The pointers lead into sessions_, so the names
// are copied out before the lock goes.
std::vector<std::string> FakeShop::LoggedInUsers() const {
  std::lock_guard lock(mutex_);
  std::vector<const Session*> logged;
  for (const auto& [id, session] : sessions_) {
    if (session.logged_in) logged.push_back(&session);
  }
  std::sort(logged.begin(), logged.end(),
            [](const Session* a, const Session* b) { return a->since < b->since; });
  std::vector<std::string> out;
  for (const Session* session : logged) out.push_back(session->user);
  return out;
}

// Returns true when the full time has passed and false when the shop is stopping, at once if it
// already was. The wait releases mutex_, so other requests go on meanwhile; callers must not hold
// mutex_ themselves.
bool FakeShop::Sleep(int ms) {
  std::unique_lock lock(mutex_);
  return !stop_signal_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping_; });
}

// Returns the id from the cookie only if the shop knows that session; an unknown id is never
// adopted. Otherwise it opens a session and sends its cookie, or returns an empty string when
// create is false, which matches no session in a later lookup. It locks mutex_, so callers lock
// only after it returns.
std::string FakeShop::SessionOf(const ShopRequest& record, httplib::Response& res, bool create) {
  const auto cookies = record.Cookies();
  const auto it = cookies.find(kSessionCookie);
  std::lock_guard lock(mutex_);
  if (it != cookies.end() && sessions_.count(it->second)) return it->second;
  if (!create) return {};
  const std::string id = RandomHex(16);
  sessions_[id] = Session{};
  res.set_header("Set-Cookie", std::string(kSessionCookie) + "=" + id + "; Path=/; HttpOnly");
  return id;
}

void FakeShop::Handle(const httplib::Request& req, httplib::Response& res) {
  // Declared first and so destroyed last: the request counts as in flight through the delays, the
  // answer and the observer's call.
  InFlight counting(in_flight_, max_in_flight_);
  ShopRequest record;
  record.method = req.method;
  record.path = req.path;
  record.target = req.target;
  const auto q = req.target.find('?');
  if (q != std::string::npos) record.query = req.target.substr(q + 1);
  for (const auto& [key, value] : req.headers) {
    // The server adds these itself; they were not sent.
    if (key == "REMOTE_ADDR" || key == "REMOTE_PORT" || key == "LOCAL_ADDR" ||
        key == "LOCAL_PORT") {
      continue;
    }
    record.headers.emplace_back(key, value);
  }
  record.body = req.body;
  const DrawnDelay drawn = DrawDelay(req);
  if (WaitDrawn(drawn, res)) Answer(req, res, record);
  // Runs even when the wait was broken off, so each drawn page gets an answer time, and before the
  // observer, so that the observer's time is not counted in it.
  NoteAnswered(drawn);
  std::function<void(const ShopRequest&, int)> observer;
  {
    std::lock_guard lock(mutex_);
    // Copied so that it is called without the lock; an observer may thus call Requests or the
    // setters. It also sees requests that WaitDrawn ended with 503, which never reach Answer and
    // so are missing from requests_.
    observer = observer_;
  }
  // The server turns an unset status (-1) into 200 after the handler.
  if (observer) observer(record, res.status == -1 ? 200 : res.status);
}

// An empty optional switches the draws of that kind off. The counters are not reset, so new delays
// go on with the next index instead of starting at 0 again.
void FakeShop::SetDrawnDelays(std::optional<LognormalDelays> pages,
                              std::optional<LognormalDelays> searches) {
  std::lock_guard lock(mutex_);
  page_delays_ = pages;
  search_delays_ = searches;
}

std::vector<TimedPage> FakeShop::PageTimes() const {
  std::lock_guard lock(mutex_);
  return page_times_;
}

FakeShop::DrawnDelay FakeShop::DrawDelay(const httplib::Request& req) {
  // Taken before the lock, so waiting for mutex_ counts towards the page's time. Two requests may
  // therefore get their indexes in another order than their arrival times.
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  DrawnDelay drawn;
  if (req.method == "GET" && req.path.starts_with("/artikel/") && page_delays_) {
    const std::uint64_t index = pages_drawn_++;
    drawn.delay_ms = page_delays_->Draw(index);
    // The position the page is about to take in page_times_. NoteAnswered finds it again by this
    // number, so entries must not be removed while requests are being answered. For searches it
    // stays unset, and no time is noted.
    drawn.page = page_times_.size();
    TimedPage page;
    page.index = index;
    page.delay_ms = drawn.delay_ms;
    page.arrived = now;
    page_times_.push_back(page);
  } else if (req.method == "GET" && req.path == "/json/searchSuggestion" && search_delays_) {
    drawn.delay_ms = search_delays_->Draw(searches_drawn_++);
  }
  return drawn;
}

bool FakeShop::WaitDrawn(const DrawnDelay& drawn, httplib::Response& res) {
  if (drawn.delay_ms <= 0 || Sleep(drawn.delay_ms)) return true;
  res.status = 503;
  res.set_content("", "text/plain");
  return false;
}

void FakeShop::NoteAnswered(const DrawnDelay& drawn) {
  if (!drawn.page) return;
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  page_times_[*drawn.page].answered = now;
}

// Logs the request and picks its fault under one lock, then works without it: pacing, general
// latency, the fault's delay, the fault's status or the real page, and last the replacement of
// type and body. The request is logged before anything can refuse it, so Requests also shows those
// that got 429 or a fault. The fault is counted down here too, so a request that Pace refuses
// still uses one up.
void FakeShop::Answer(const httplib::Request& req, httplib::Response& res,
                      const ShopRequest& record) {
  PageFault fault;
  bool has_fault = false;
  int latency_ms = 0;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(record);
    latency_ms = latency_ms_;
    auto it = faults_.find(req.path);
    if (it == faults_.end()) {
      // A path ending in "/*" stands for everything below it.
      it = std::find_if(faults_.begin(), faults_.end(), [&](const auto& f) {
        return f.first.ends_with("/*") &&
               req.path.starts_with(std::string_view(f.first).substr(0, f.first.size() - 1));
      });
    }
    if (it != faults_.end()) {
      fault = it->second;
      has_fault = true;
      // A fault for a number of requests wears off after them.
      if (fault.times > 0 && --it->second.times == 0) faults_.erase(it);
    } else if (plan_) {
      fault.status = plan_->DrawShop(req.method, req.path, req.target);
      has_fault = fault.status != 0;
    }
  }
  if (Pace(req, res)) return;
  if (latency_ms > 0 && !Sleep(latency_ms)) {
    res.status = 503;
    res.set_content("", "text/plain");
    return;
  }
  if (has_fault && fault.delay_ms > 0 && !Sleep(fault.delay_ms)) {
    res.status = 503;
    res.set_content("", "text/plain");
    return;
  }
  if (has_fault && fault.status != 0) {
    res.status = fault.status;
    if (!fault.location.empty()) res.set_header("Location", fault.location);
    if (!fault.retry_after.empty()) res.set_header("Retry-After", fault.retry_after);
    res.set_content(shop_pages::SimplePage("Fehler", "Die Seite ist nicht verfügbar."), kHtml);
  } else {
    Route(req, res, record);
  }
  // A fault without a status comes here after the real page was served, effects on the session
  // included; an empty type or body in the fault keeps the page's own.
  if (!has_fault) return;
  std::string content_type = res.get_header_value("Content-Type");
  if (!fault.content_type.empty()) content_type = fault.content_type;
  std::string body = fault.body.empty() ? res.body : fault.body;
  // The response's headers may hold several entries of one name, so the old type is removed before
  // the new one is set.
  res.headers.erase("Content-Type");
  if (fault.pad_to_bytes > body.size()) {
    // The page, then a long comment, sent chunked: no length announced up front.
    auto head = std::make_shared<std::string>(std::move(body) + "<!--");
    const std::size_t total = fault.pad_to_bytes;
    res.body.clear();
    // A page of 1,000 bytes padded to 1,000,000 is sent as 1,004 bytes of head, filler up to
    // 999,997 and the closing "-->". If the page and its "<!--" already reach the last three
    // bytes, the comment is closed at once and the total comes out slightly larger.
    res.set_chunked_content_provider(
        content_type, [this, head, total](std::size_t offset, httplib::DataSink& sink) {
          {
            std::lock_guard lock(mutex_);
            // Returning false breaks off the transfer, so that a long body does not hold up Stop.
            if (stopping_) return false;
          }
          if (offset < head->size())
            return sink.write(head->data() + offset, head->size() - offset);
          if (offset + 3 >= total) {
            sink.write("-->", 3);
            sink.done();
            return true;
          }
          static const std::string filler(64 * 1024, 'x');
          // Cannot wrap below zero, because offset + 3 < total was settled above.
          return sink.write(filler.data(), std::min(filler.size(), total - 3 - offset));
        });
    return;
  }
  res.set_content(body, content_type.c_str());
}

// The shop's pages as a table of routes: method, path (a prefix when it ends in "/" and is
// not "/" itself) and what answers it; anything else is a page that does not exist.
void FakeShop::Route(const httplib::Request& req, httplib::Response& res,
                     const ShopRequest& record) {
  using Serve = void (FakeShop::*)(const httplib::Request&, httplib::Response&, const ShopRequest&);
  struct Entry {
    std::string_view method;
    std::string_view path;
    Serve serve;
  };
  static const Entry kRoutes[] = {
      {"GET", "/json/searchSuggestion", &FakeShop::ServeSuggestions},
      {"GET", "/anmelden", &FakeShop::ServeLoginPage},
      {"POST", "/action/account/login", &FakeShop::TakeLogin},
      {"POST", "/action/account/logout", &FakeShop::TakeLogout},
      {"GET", "/warenkorb/uebersicht", &FakeShop::ServeCart},
      {"GET", "/artikel/", &FakeShop::ServeArticle},
      {"GET", "/", &FakeShop::ServeHome},
      {"GET", "/mein-konto", &FakeShop::ServeAccount},
  };
  for (const Entry& route : kRoutes) {
    // The size test makes "/" match only itself; as a prefix it would match every path.
    const bool prefix = route.path.size() > 1 && route.path.ends_with('/');
    if (req.method == route.method &&
        (prefix ? req.path.starts_with(route.path) : req.path == route.path)) {
      (this->*route.serve)(req, res, record);
      return;
    }
  }
  // A known path asked for with the wrong method ends here too: GET /action/account/login gets
  // 404.
  res.status = 404;
  res.set_content(shop_pages::SimplePage("Nicht gefunden", "Diese Seite gibt es nicht."), kHtml);
}

// Reads the login state and the cart under one lock and returns copies, so the page can be built
// without it. The cart belongs to the shop and not to the session: every logged-in visitor sees
// the same one.
FakeShop::Visitor FakeShop::VisitorOf(const ShopRequest& record, httplib::Response& res) {
  const std::string sid = SessionOf(record, res, /*create=*/false);
  Visitor visitor;
  std::lock_guard lock(mutex_);
  const auto it = sessions_.find(sid);
  visitor.logged_in = it != sessions_.end() && it->second.logged_in;
  visitor.cart = cart_;
  return visitor;
}

// Finds articles that contain all words of the term in any order, as parts of words too, in
// catalogue order and at most eight. An empty term finds nothing.
void FakeShop::ServeSuggestions(const httplib::Request& req, httplib::Response& res,
                                const ShopRequest& /*record*/) {
  const std::string term = req.get_param_value("searchTerm");
  std::vector<std::string> words;
  {
    const std::string lower = text::ToLower(term);
    std::size_t i = 0;
    while (i < lower.size()) {
      const auto space = lower.find(' ', i);
      // At the last word space is npos, and the huge count that results is clipped to the end of
      // the string. Double spaces give empty words, which are skipped because they would match
      // every article.
      const std::string word = lower.substr(i, space - i);
      if (!word.empty()) words.push_back(word);
      if (space == std::string::npos) break;
      i = space + 1;
    }
  }
  std::vector<const ShopArticle*> found;
  for (std::size_t i = 0; i < catalogue_.size(); ++i) {
    if (words.empty() || found.size() >= 8) break;
    const std::string& hay = haystacks_[i];
    if (std::all_of(words.begin(), words.end(),
                    [&](const std::string& w) { return hay.find(w) != std::string::npos; })) {
      found.push_back(&catalogue_[i]);
    }
  }
  bool highlight = false;
  {
    std::lock_guard lock(mutex_);
    highlight = highlight_;
  }
  res.set_content(
      shop_pages::SuggestionReply(shop_pages::SuggestionFragment(found, term, highlight)),
      "application/json; charset=utf-8");
}

// Each load gives the session a new token, so only the form loaded last can log in.
void FakeShop::ServeLoginPage(const httplib::Request& /*req*/, httplib::Response& res,
                              const ShopRequest& record) {
  const std::string sid = SessionOf(record, res, /*create=*/true);
  const std::string token = RandomHex(16);
  std::function<std::string(const std::string&)> render;
  {
    std::lock_guard lock(mutex_);
    sessions_[sid].token = token;
    last_token_ = token;
    render = login_page_;
  }
  // Called without the lock, so the test's function may call back into the shop, for instance
  // LastToken.
  res.set_content(render ? render(token) : shop_pages::LoginPage(token), kHtml);
}

void FakeShop::TakeLogin(const httplib::Request& req, httplib::Response& res,
                         const ShopRequest& record) {
  const auto form = PostedForm(req);
  const std::string sid = SessionOf(record, res, /*create=*/false);
  auto field = [&](const char* name) {
    const auto it = form.find(name);
    return it == form.end() ? std::string() : it->second;
  };
  std::lock_guard lock(mutex_);
  const auto it = sessions_.find(sid);
  // The check for an empty token matters: a post without a csrf field reads as empty and would
  // otherwise match a session that has no token yet.
  const bool ok = it != sessions_.end() && !it->second.token.empty() &&
                  field("csrf") == it->second.token && field("email") == email_ &&
                  field("password") == password_;
  if (!ok) {
    // As shops do: the login form once more, with the session's token and a message.
    res.set_content(shop_pages::LoginPage(it != sessions_.end() ? it->second.token : std::string(),
                                          "Die Anmeldung ist fehlgeschlagen."),
                    kHtml);
    return;
  }
  // A new session id after the login, as shops do against session fixation.
  Session logged = it->second;
  logged.logged_in = true;
  logged.user = field("email");
  logged.since = ++logins_;
  sessions_.erase(it);
  const std::string id = RandomHex(16);
  sessions_[id] = logged;
  res.set_header("Set-Cookie", std::string(kSessionCookie) + "=" + id + "; Path=/; HttpOnly");
  res.set_redirect("/mein-konto", 302);
}

void FakeShop::TakeLogout(const httplib::Request& req, httplib::Response& res,
                          const ShopRequest& record) {
  // Only the form's own post ends the session: its CSRF token and its button's value.
  const auto form = PostedForm(req);
  const std::string sid = SessionOf(record, res, /*create=*/false);
  std::lock_guard lock(mutex_);
  const auto it = sessions_.find(sid);
  const auto csrf = form.find("csrf");
  const auto button = form.find("logout");
  if (it == sessions_.end() || !it->second.logged_in || csrf == form.end() ||
      csrf->second.empty() || csrf->second != it->second.token || button == form.end() ||
      button->second != "Abmelden") {
    res.status = 403;
    res.set_content(shop_pages::SimplePage("Abmelden", "Die Abmeldung ist fehlgeschlagen."), kHtml);
    return;
  }
  sessions_.erase(it);
  // Max-Age=0 makes the browser drop the cookie.
  res.set_header("Set-Cookie", std::string(kSessionCookie) + "=; Path=/; Max-Age=0");
  res.set_redirect("/", 302);
}

void FakeShop::ServeCart(const httplib::Request& /*req*/, httplib::Response& res,
                         const ShopRequest& record) {
  const auto [logged_in, cart] = VisitorOf(record, res);
  if (!logged_in) {
    res.set_content(shop_pages::SimplePage("Warenkorb", "Bitte melden Sie sich an."), kHtml);
    return;
  }
  std::vector<std::pair<const ShopArticle*, std::string>> lines;
  for (const CartLine& line : cart) {
    // Lines whose article is not in the catalogue are left out of the page.
    if (const ShopArticle* a = Find(line.article_id)) lines.emplace_back(a, line.amount);
  }
  res.set_content(shop_pages::CartPage(lines), kHtml);
}

void FakeShop::ServeArticle(const httplib::Request& req, httplib::Response& res,
                            const ShopRequest& record) {
  const bool logged_in = VisitorOf(record, res).logged_in;
  const std::string& path = req.path;
  // 9 is the length of "/artikel/", which Route has already matched. Of "/artikel/123/name" this
  // leaves "123/name", and the id is what stands before the next slash; the name is not checked.
  const std::string rest = path.substr(9);
  const ShopArticle* a = Find(rest.substr(0, rest.find('/')));
  if (!a) {
    res.status = 404;
    res.set_content(shop_pages::SimplePage("Nicht gefunden", "Diesen Artikel gibt es nicht."),
                    kHtml);
    return;
  }
  PageVariant variant = PageVariant::kUsual;
  {
    std::lock_guard lock(mutex_);
    if (const auto v = variants_.find(a->id); v != variants_.end()) variant = v->second;
  }
  if (variant == PageVariant::kOtherArticle) {
    // The link of a discontinued article leads to its successor's page: the next article.
    const auto at = static_cast<std::size_t>(a - catalogue_.data());
    const ShopArticle& next = catalogue_[(at + 1) % catalogue_.size()];
    res.set_content(shop_pages::ArticlePage(next, logged_in, PageVariant::kUsual), kHtml);
    return;
  }
  res.set_content(shop_pages::ArticlePage(*a, logged_in, variant), kHtml);
}

void FakeShop::ServeHome(const httplib::Request& /*req*/, httplib::Response& res,
                         const ShopRequest& /*record*/) {
  res.set_content(shop_pages::SimplePage("Startseite", "Willkommen bei Alltron."), kHtml);
}

void FakeShop::ServeAccount(const httplib::Request& /*req*/, httplib::Response& res,
                            const ShopRequest& record) {
  // Visitors who are not logged in get this page with status 200 as well, without a redirect to
  // the login form; only the text differs.
  const bool logged_in = VisitorOf(record, res).logged_in;
  res.set_content(shop_pages::SimplePage("Mein Konto", logged_in ? "Sie sind angemeldet."
                                                                 : "Bitte melden Sie sich an."),
                  kHtml);
}

}  // namespace orvandel::sim
