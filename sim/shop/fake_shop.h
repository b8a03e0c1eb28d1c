// A fake Alltron web shop: a real HTTP server on 127.0.0.1 (ephemeral port), reached as
// http://shop.alltron.localhost:PORT. It serves the search suggestions, the login form with a
// CSRF token, login and logout with a session cookie, article pages, the cart page for a
// logged-in customer, records every request, and injects faults on demand.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/error.h"
#include "sim/shop/drawn_delays.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace orvandel::sim {

class FaultPlan;

/// One article of the catalogue.
struct ShopArticle {
  std::string id;                   ///< article number, e.g. "1012345"
  std::string category;             ///< path word, e.g. "notebooks"
  std::string manufacturer;         ///< e.g. "Lenovo"
  std::string manufacturer_number;  ///< e.g. "21HD004RMZ"
  std::string name;
  std::string short_description;  ///< German, with commas
  std::string uvp;                ///< recommended retail price, e.g. "1499.00"
  std::string price;              ///< purchase price, shown to logged-in customers only
  std::string weight_kg;          ///< e.g. "2.35" (the page shows "2.35 kg")
  std::string stock;              ///< e.g. "12 Stück"
  std::string on_order;           ///< delivery note, empty when nothing is on order
  std::string warranty;           ///< e.g. "36\tMonate\tBring-in" (tabs as on the real page)

  /// Path of the article page: "/artikel/<id>/<slug of the name>".
  std::string Link() const;
  /// Path of the thumbnail.
  std::string ImagePath() const;
};

/// One line of the cart.
struct CartLine {
  std::string article_id;
  std::string amount;  ///< as the quantity field shows it, e.g. "2"
};

/// One request as the shop received it.
struct ShopRequest {
  std::string method;
  std::string path;    ///< decoded path
  std::string query;   ///< raw query text after "?", as sent
  std::string target;  ///< raw request target (path and query as sent)
  std::vector<std::pair<std::string, std::string>> headers;  ///< in the order received
  std::string body;

  /// First value of a header (name in any case); empty when missing.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
  /// Cookies sent with the request (name -> value).
  std::map<std::string, std::string> Cookies() const;
};

/// A fault for one path. Faults apply to any method.
struct PageFault {
  int delay_ms = 0;              ///< wait this long before answering (cut short by Stop)
  int status = 0;                ///< answer with this status instead of the page (0: the page)
  std::string location{};        ///< Location header for a 3xx status
  std::string content_type{};    ///< replaces the content type
  std::string body{};            ///< replaces the body when not empty
  std::size_t pad_to_bytes = 0;  ///< pads the page with a comment to this size, sent chunked
  int times = 0;                 ///< the fault answers this many requests, then the page; 0: all
  std::string retry_after{};     ///< a Retry-After header with this value (not sent when empty)
};

/// How an article page deviates from the usual markup, as after a change of the shop.
enum class PageVariant {
  kUsual,
  kNoPrice,       ///< the purchase price is missing
  kRenamedClass,  ///< the price element's class is renamed ("price" -> "priceValue")
  kExtraWrapper,  ///< the article's block is wrapped in one more element
  kExtraFact,     ///< one more fact stands in the data list before weight and warranty
  kRowRemoved,    ///< the data list has no weight row
  kLabelRenamed,  ///< the weight row's label is another ("Versandgewicht")
  kDescRenamed,   ///< the short description's element class is renamed ("desc" -> "teaser")
  kDescEmpty,     ///< the short description's element is there and empty
  kPriceInWords,  ///< the purchase price's attribute holds words ("auf Anfrage")
  kOtherArticle,  ///< the page shows the next article of the catalogue, as a successor would be
};

/// The fake shop. Thread-safe; all setters may be called while it runs.
class FakeShop {
 public:
  /// Name of the session cookie.
  static constexpr const char* kSessionCookie = "ALLTRONSESSID";
  /// Account the login accepts unless SetAccount chose another one.
  static constexpr const char* kDemoUser = "demo@orvandel.ch";
  static constexpr const char* kDemoPassword = "alltron-demo";

  explicit FakeShop(std::vector<ShopArticle> catalogue);
  FakeShop();  ///< with the sample catalogue and the sample cart
  ~FakeShop();
  FakeShop(const FakeShop&) = delete;
  FakeShop& operator=(const FakeShop&) = delete;

  /// Serves HTTPS with this certificate chain and key (PEM files) from the next Start on;
  /// BaseUrl then names https.
  void ServeTls(std::string cert_file, std::string key_file);
  /// Makes setting up a connection cost what it costs across a network: each new connection
  /// waits this long before it is served, and with TLS as long again before its handshake.
  /// Cut short by Stop.
  void SetConnectDelay(int ms);
  /// Starts serving on 127.0.0.1 (port 0: an ephemeral one) and returns once it accepts.
  Error Start(int port = 0);
  /// Stops serving; running delays end at once. Safe to call twice.
  void Stop();
  int Port() const { return port_; }
  /// "http://shop.alltron.localhost:PORT" (https when serving TLS)
  std::string BaseUrl() const;
  /// Connections accepted since Start.
  int Connections() const { return connections_.load(); }
  /// TLS handshakes completed since Start, and of those the ones that resumed a session.
  int TlsHandshakes() const;
  int ResumedTlsHandshakes() const;

  const std::vector<ShopArticle>& Catalogue() const { return catalogue_; }
  /// The article with this number, nullptr when unknown.
  const ShopArticle* Find(std::string_view id) const;

  void SetAccount(std::string email, std::string password);
  void SetCart(std::vector<CartLine> lines);
  /// Marks the search term in suggested names with <b>, as some shops do.
  void SetHighlightSuggestions(bool on);
  /// Replaces the login page; the function gets the CSRF token issued for this visit.
  void SetLoginPage(std::function<std::string(const std::string& token)> render);

  /// A fault for the path; a path ending in "/*" stands for every path below it.
  void SetFault(std::string path, PageFault fault);
  /// Renders the article's page in the variant.
  void SetPageVariant(std::string article_id, PageVariant variant);
  void ClearFaults();
  /// Every request waits this long before it is answered (cut short by Stop).
  void SetLatency(int ms);
  /// Faults drawn per request for a soak (sim/common/faults.h): article pages and searches
  /// fail with the status drawn.
  void SetFaultPlan(std::shared_ptr<FaultPlan> plan);
  /// Serves at most this many article pages in any one second and refuses those beyond with
  /// 429 and a Retry-After (whole seconds until the oldest page leaves the second), as a shop
  /// behind a rate limit does; 0: no limit.
  void SetPageRate(int pages_per_second);
  /// The requests refused with 429 by the page rate so far.
  int RateRefusals() const { return rate_refusals_.load(); }
  /// Sees every request with the status of its answer, once it is answered.
  void SetObserver(std::function<void(const ShopRequest&, int status)> observer);
  /// Answers each article page after a time drawn for it (by the order the pages arrive in)
  /// and each search suggestion after one of its own (on top of any latency or fault);
  /// nullopt answers at once. The pages served so (PageTimes) are noted from then on.
  void SetDrawnDelays(std::optional<LognormalDelays> pages,
                      std::optional<LognormalDelays> searches);
  /// The article pages served under drawn times, in the order they arrived.
  std::vector<TimedPage> PageTimes() const;

  /// Every request received so far, in the order they arrived.
  std::vector<ShopRequest> Requests() const;
  /// The requests to one path (any method).
  std::vector<ShopRequest> RequestsTo(std::string_view path) const;
  void ClearRequests();
  /// Highest number of requests that were being answered at the same time.
  int MaxInFlight() const { return max_in_flight_.load(); }
  void ResetMaxInFlight() { max_in_flight_.store(0); }
  /// The CSRF token issued by the last login page.
  std::string LastToken() const;
  /// Number of sessions currently logged in.
  int LoggedInSessions() const;
  /// The users of the sessions currently logged in, in the order they logged in.
  std::vector<std::string> LoggedInUsers() const;

 private:
  struct Session {
    std::string token;
    bool logged_in = false;
    std::string user;         ///< who logged in
    std::uint64_t since = 0;  ///< order of the login
  };

  void Handle(const httplib::Request& req, httplib::Response& res);
  void Answer(const httplib::Request& req, httplib::Response& res, const ShopRequest& record);
  // The shop's pace: the page rate and the soak's refusals answer the request (true), and
  // the soak's uneven page times keep it waiting (false: it is answered as usual).
  bool Pace(const httplib::Request& req, httplib::Response& res);
  void Route(const httplib::Request& req, httplib::Response& res, const ShopRequest& record);
  // The routes' answers, one per page or form of the shop.
  void ServeSuggestions(const httplib::Request& req, httplib::Response& res,
                        const ShopRequest& record);
  void ServeLoginPage(const httplib::Request& req, httplib::Response& res,
                      const ShopRequest& record);
  void TakeLogin(const httplib::Request& req, httplib::Response& res, const ShopRequest& record);
  void TakeLogout(const httplib::Request& req, httplib::Response& res, const ShopRequest& record);
  void ServeCart(const httplib::Request& req, httplib::Response& res, const ShopRequest& record);
  void ServeArticle(const httplib::Request& req, httplib::Response& res, const ShopRequest& record);
  void ServeHome(const httplib::Request& req, httplib::Response& res, const ShopRequest& record);
  void ServeAccount(const httplib::Request& req, httplib::Response& res, const ShopRequest& record);
  // Whether the request's session is logged in, and the cart it sees.
  struct Visitor {
    bool logged_in = false;
    std::vector<CartLine> cart;
  };
  Visitor VisitorOf(const ShopRequest& record, httplib::Response& res);
  bool Sleep(int ms);  // false when stopped meanwhile
  // The time drawn for a request (0: none) and, for an article page, its place in
  // page_times_; the wait for it, false when stopped meanwhile (the answer is then a 503);
  // the moment its answer is ready.
  struct DrawnDelay {
    int delay_ms = 0;
    std::optional<std::size_t> page;
  };
  DrawnDelay DrawDelay(const httplib::Request& req);
  bool WaitDrawn(const DrawnDelay& drawn, httplib::Response& res);
  void NoteAnswered(const DrawnDelay& drawn);
  // The session of the request's cookie, made (and its cookie set) when missing.
  std::string SessionOf(const ShopRequest& record, httplib::Response& res, bool create);

  std::vector<ShopArticle> catalogue_;
  std::vector<std::string> haystacks_;  // what a suggestion search reads of each, lower case

  mutable std::mutex mutex_;  // guards the state below
  std::condition_variable stop_signal_;
  bool stopping_ = false;
  std::string email_ = kDemoUser;
  std::string password_ = kDemoPassword;
  std::vector<CartLine> cart_;
  bool highlight_ = false;
  std::function<std::string(const std::string&)> login_page_;
  std::map<std::string, PageFault> faults_;
  std::map<std::string, PageVariant> variants_;
  int latency_ms_ = 0;
  std::shared_ptr<FaultPlan> plan_;
  std::function<void(const ShopRequest&, int)> observer_;
  std::vector<ShopRequest> requests_;
  std::map<std::string, Session> sessions_;
  std::string last_token_;
  std::uint64_t logins_ = 0;
  std::optional<LognormalDelays> page_delays_;
  std::optional<LognormalDelays> search_delays_;
  std::uint64_t pages_drawn_ = 0;
  std::uint64_t searches_drawn_ = 0;
  std::vector<TimedPage> page_times_;

  int page_rate_ = 0;
  std::deque<std::chrono::steady_clock::time_point> served_pages_;  // within the last second
  std::atomic<int> rate_refusals_{0};

  std::atomic<int> in_flight_{0};
  std::atomic<int> max_in_flight_{0};
  std::atomic<int> connections_{0};
  std::atomic<int> connect_delay_ms_{0};
  std::string cert_file_;
  std::string key_file_;

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

/// A catalogue of realistic IT articles (notebooks, monitors, SSDs, switches, printers, ...).
std::vector<ShopArticle> SampleCatalogue();
/// The sample catalogue, followed by variants of its articles up to count articles (numbers
/// from 1100000 on), for runs over long lists.
std::vector<ShopArticle> LargeCatalogue(std::size_t count);
/// A cart with a few articles of the sample catalogue.
std::vector<CartLine> SampleCart();

/// Renders the pages; exposed so that tests and the simulator can build variants.
namespace shop_pages {
std::string EscapeHtml(std::string_view text);
std::string ArticlePage(const ShopArticle& a, bool logged_in,
                        PageVariant variant = PageVariant::kUsual);
/// The login form; with a message (a failed login) it stands above the form.
std::string LoginPage(const std::string& token, std::string_view message = {});
/// The login form with its token field moved out of the container the program reads it from.
std::string LoginPageTokenMoved(const std::string& token);
std::string CartPage(const std::vector<std::pair<const ShopArticle*, std::string>>& lines);
std::string SimplePage(std::string_view title, std::string_view message);
/// The suggestion fragment for these articles (plus non-product items).
std::string SuggestionFragment(const std::vector<const ShopArticle*>& articles,
                               std::string_view term, bool highlight);
/// The JSON reply {"result": fragment}.
std::string SuggestionReply(std::string_view fragment);
}  // namespace shop_pages

}  // namespace orvandel::sim
