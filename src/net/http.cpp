#include "net/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

#include "base/text.h"
#include "net/pace.h"
#include "net/redirect.h"
#include "net/socket_wait.h"

namespace orvandel::http {

namespace {

struct Transfer {
  Response* response;
  std::size_t max_body;
  bool too_large = false;
  bool headers_ended = false;  // the blank line after the final answer's headers arrived
  bool sent = false;           // a byte of the request went out, on any connection
};

// libcurl hands every byte of a request's head and body that a connection took to this
// callback, on every connection of the transfer (its own resend included) and whatever the
// TLS library: the one sure record of whether the request may have reached the peer. The
// result code does not say it (libcurl's resend refused on a new connection reads as a
// refused connection), nor does the body's read callback (the head goes out before it).
int OnDebug(CURL*, curl_infotype type, char*, std::size_t size, void* user) {
  if ((type == CURLINFO_HEADER_OUT || type == CURLINFO_DATA_OUT) && size > 0) {
    static_cast<Transfer*>(user)->sent = true;
  }
  return 0;
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (t->response->body.size() + n > t->max_body) {
    t->too_large = true;
    return 0;  // aborts the transfer
  }
  t->response->body.append(data, n);
  return n;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    t->response->headers.Clear();  // a new hop: keep only the final answer's headers
    t->headers_ended = false;
    return n;
  }
  if (line.empty()) {
    t->headers_ended = true;
    return n;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  t->response->headers.Add(std::string(line.substr(0, colon)), std::string(value));
  return n;
}

// The body of a write, handed to libcurl piece by piece. libcurl sends a request once more
// on a new connection when a reused one turns out closed before any answer; once a byte of
// the body has gone out it must rewind first, and the refusal below makes that resend fail
// instead. Nor does a body that was begun go on on another connection. So every byte of a
// write's body leaves on one connection, once: a write that may have reached the peer is
// never sent twice.
struct Upload {
  const std::string* body;
  std::size_t pos = 0;
  int sockets = 0;      // connections opened during the transfer
  int sockets_at = -1;  // ... when the body began
};

std::size_t OnRead(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* u = static_cast<Upload*>(user);
  if (u->pos == 0) u->sockets_at = u->sockets;
  if (u->sockets != u->sockets_at) return CURL_READFUNC_ABORT;
  const std::size_t n = std::min(size * count, u->body->size() - u->pos);
  std::copy_n(u->body->data() + u->pos, n, buffer);
  u->pos += n;
  return n;
}

int OnSeek(void* user, curl_off_t offset, int origin) {
  const auto* u = static_cast<Upload*>(user);
  // Starting over is harmless only while nothing of the body has gone out.
  return u->pos == 0 && offset == 0 && origin == SEEK_SET ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

int OnSocket(void* user, curl_socket_t, curlsocktype) {
  ++static_cast<Upload*>(user)->sockets;
  return CURL_SOCKOPT_OK;
}

bool IsRead(std::string_view method) { return method == "GET" || method == "HEAD"; }

Failure Classify(CURLcode code) {
  switch (code) {
    case CURLE_OK:
      return Failure::kNone;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
      return Failure::kRefused;
    case CURLE_OPERATION_TIMEDOUT:
      return Failure::kTimeout;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_SEND_FAIL_REWIND:
      return Failure::kReset;
    default:
      return Failure::kOther;
  }
}

// The end set by EndTransfersAt, in ticks of the steady clock; lock-free, as every transfer
// reads it while it runs.
std::atomic<std::chrono::steady_clock::rep> g_transfers_end{
    std::chrono::steady_clock::time_point::max().time_since_epoch().count()};
static_assert(std::atomic<std::chrono::steady_clock::rep>::is_always_lock_free);

// libcurl asks it often (at least once a second) while a transfer runs; non-zero ends it.
int OnProgress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return TransfersEnded() ? 1 : 0;
}

std::mutex g_user_agent_mutex;
std::string g_user_agent = "Orvandel";

std::string Escape(std::string_view s, std::string_view keep, bool blank_as_plus) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) && c < 0x80) {
      out += ch;
    } else if (keep.find(ch) != std::string_view::npos) {
      out += ch;
    } else if (c == ' ' && blank_as_plus) {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

}  // namespace

std::string Headers::Get(std::string_view name) const {
  for (const auto& h : items_) {
    if (text::EqualsIgnoringAsciiCase(h.name, name)) return h.value;
  }
  return {};
}

bool Headers::Has(std::string_view name) const {
  return std::any_of(items_.begin(), items_.end(),
                     [&](const Header& h) { return text::EqualsIgnoringAsciiCase(h.name, name); });
}

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {

// One cache of TLS sessions for all clients of the process: a client's first connection to a
// host that another client has talked to resumes that session instead of a full handshake.
struct SessionShare {
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  SessionShare() {
    share = curl_share_init();
    if (!share) return;
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, Lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, Unlock);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    if (data >= 0 && data < CURL_LOCK_DATA_LAST)
      static_cast<SessionShare*>(user)->locks[data].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* user) {
    if (data >= 0 && data < CURL_LOCK_DATA_LAST) {
      static_cast<SessionShare*>(user)->locks[data].unlock();
    }
  }
};

// Never freed: clients may still be ended while the process exits.
CURLSH* ProcessSessionShare() {
  static SessionShare* const shared = new SessionShare;
  return shared->share;
}

}  // namespace

struct Client::Impl {
  ClientOptions options;
  std::mutex mutex;
  CURL* easy = nullptr;
};

Client::Client(ClientOptions options) : impl_(std::make_unique<Impl>()) {
  GlobalInit();
  impl_->options = std::move(options);
  impl_->easy = curl_easy_init();
  // Kept across resets (the share is no option of a transfer).
  if (impl_->easy) curl_easy_setopt(impl_->easy, CURLOPT_SHARE, ProcessSessionShare());
}

Client::~Client() {
  if (impl_->easy) curl_easy_cleanup(impl_->easy);
}

Failure ClassifyCode(int curl_code) { return Classify(static_cast<CURLcode>(curl_code)); }

Failure ClassifyTransfer(int curl_code, bool sent) {
  const Failure failure = ClassifyCode(curl_code);
  return sent && failure == Failure::kRefused ? Failure::kReset : failure;
}

bool Retryable(std::string_view method, Failure failure, long status) {
  if (!IsRead(method)) return false;
  if (failure == Failure::kReset || failure == Failure::kTimeout) return true;
  return failure == Failure::kNone && (status == 502 || status == 503 || status == 504);
}

std::chrono::milliseconds RetryPause(int repeat) {
  return std::chrono::milliseconds(250 * std::clamp(repeat, 1, kMaxTries));
}

void EndTransfersAt(std::chrono::steady_clock::time_point end) {
  g_transfers_end.store(end.time_since_epoch().count());
}

bool TransfersEnded() {
  return std::chrono::steady_clock::now().time_since_epoch().count() >= g_transfers_end.load();
}

void SetUserAgent(std::string value) {
  std::lock_guard lock(g_user_agent_mutex);
  g_user_agent = std::move(value);
}

std::string UserAgent() {
  std::lock_guard lock(g_user_agent_mutex);
  return g_user_agent;
}

Result<Response> Client::Do(const Request& request) {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->easy) return {Response{}, Error("HTTP-Client konnte nicht erstellt werden")};
  std::string host;
  std::string path;
  if (request.paced) {
    const Url url = ParseUrl(request.url).value;
    host = text::AsciiLower(url.host);
    path = url.path;
  }
  pace::Tries refusals;
  std::optional<Result<Response>> refused;  // the last refusal, while waiting to go again
  int sent = 0;
  for (int tries = 1;; ++tries) {
    if (request.paced && !pace::AwaitTurn(host, pace::Ending::kAtCtrlC, path)) {
      // Not sent (again): the host's pause is longer than is waited, or Ctrl+C ended it.
      Result<Response> result =
          refused ? std::move(*refused)
                  : Result<Response>{Response{}, Error(request.method + " " + request.url +
                                                       ": nicht gesendet, der Server bittet "
                                                       "zu warten")};
      result.value.refused = refused ? result.value.status : pace::LastRefusal(host);
      result.value.cut_short = pace::LastCut() == pace::Cut::kInterrupted;
      result.value.tries = sent;
      return result;
    }
    auto result = Follow(request);
    result.value.tries = ++sent;
    if (request.paced && !result.error) {
      const pace::Verdict verdict =
          pace::Judge(host, request.method, result.value.status,
                      result.value.headers.Get("Retry-After"), refusals, path);
      if (verdict == pace::Verdict::kAgain) {
        refused = std::move(result);
        --tries;  // a refusal is no try of the repeats below
        continue;
      }
      if (verdict == pace::Verdict::kGiveUp) {
        result.value.refused = result.value.status;
        return result;
      }
    }
    refused.reset();
    if (tries >= kMaxTries || TransfersEnded() ||
        !Retryable(request.method, result.value.failure, result.value.status)) {
      return result;
    }
    std::this_thread::sleep_for(RetryPause(tries));
  }
}

namespace {

constexpr int kMaxRedirects = 10;

}  // namespace

// Redirects are followed by the rule of redirect.h, not by curl, so that headers and body go
// only to the origin they were meant for.
Result<Response> Client::Follow(const Request& request) {
  if (!request.follow_redirects) {
    std::string location;
    return DoOnce(request, location);
  }
  Result<Response> last;
  const Followed end =
      FollowRedirects({request.method, request.url, request.has_body, true, request.timeout_ms},
                      kMaxRedirects, [&](const Hop& hop) {
                        Request sent = request;
                        sent.method = hop.method;
                        sent.url = hop.url;
                        sent.timeout_ms = hop.timeout_ms;
                        if (!hop.has_body) {
                          sent.body.clear();
                          sent.has_body = false;
                        }
                        if (!hop.keeps_headers) sent.headers.clear();
                        std::string location;
                        last = DoOnce(sent, location);
                        return HopAnswer{!last.error, last.value.status, std::move(location)};
                      });
  if (end == Followed::kTooManyRedirects) {
    return {Response{}, Error(request.method + " " + request.url + ": Maximum (" +
                              std::to_string(kMaxRedirects) + ") redirects followed")};
  }
  return last;
}

namespace {

// What every request sets: its address, the callbacks, the certificate checks, the program's
// name and the time limits.
void SetTransferOptions(CURL* easy, const Request& request, const ClientOptions& options,
                        const std::string& user_agent, Transfer& transfer, char* error_buffer) {
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);  // feeds OnDebug; nothing is printed
  curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, OnDebug);
  curl_easy_setopt(easy, CURLOPT_DEBUGDATA, &transfer);
  // The rule for kept connections assumes HTTP/1.1 (a server sends nothing unasked), and
  // the Windows build speaks nothing else: one version on every system.
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, user_agent.c_str());
  if (!options.ca_file.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, options.ca_file.c_str());
  if (request.timeout_ms > 0) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, request.timeout_ms);
  if (request.stall_seconds > 0) {
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, request.stall_seconds);
  }
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, OnProgress);
}

// The method, and how the body goes out.
void SetMethodAndBody(CURL* easy, const Request& request, Upload& upload) {
  if (request.method == "GET" && !request.has_body) {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (!IsRead(request.method)) {
    // A write rides the kept connection too: its body is read through callbacks that never
    // let libcurl send it twice (see Upload). So that it is not lost instead, it takes the
    // kept connection only while that is clean and was in use within the last second; a
    // server closes an idle connection after some seconds, and libcurl 7.88 takes one whose
    // TLS close alert waits unread for alive. Otherwise the write goes on a new connection,
    // which resumes the TLS session.
    curl_socket_t kept = CURL_SOCKET_BAD;
    curl_easy_getinfo(easy, CURLINFO_ACTIVESOCKET, &kept);
    // A write without a body would be sent again whole (there is nothing to refuse): it
    // always gets a new connection, on which libcurl never repeats a request.
    if (!request.has_body || request.body.empty() ||
        (kept != CURL_SOCKET_BAD && InputWaiting(kept))) {
      curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    }
    curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, 0L);
    curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, OnSocket);
    curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, &upload);
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    if (request.method != "POST")
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.has_body ? request.body.size() : 0));
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, OnRead);
    curl_easy_setopt(easy, CURLOPT_READDATA, &upload);
    curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, OnSeek);
    curl_easy_setopt(easy, CURLOPT_SEEKDATA, &upload);
  } else {
    if (request.method != "POST")
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.has_body || request.method == "POST") {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body.size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
    }
  }
}

// The request's header lines; libcurl's own "Expect" is never sent, nor its form Content-Type
// for a body without one.
curl_slist* HeaderLines(const Request& request) {
  curl_slist* header_list = nullptr;
  bool has_content_type = false;
  for (const auto& h : request.headers) {
    // "Name;" sends a header with an empty value; "Name:" would remove it.
    const std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
    header_list = curl_slist_append(header_list, line.c_str());
    if (text::EqualsIgnoringAsciiCase(h.name, "Content-Type")) has_content_type = true;
  }
  header_list = curl_slist_append(header_list, "Expect:");
  if (!has_content_type && request.has_body) {
    header_list = curl_slist_append(header_list, "Content-Type:");
  }
  return header_list;
}

// A transfer that ended without an answer: what kept it from one, and its error, marked
// unanswered when the request may have reached the peer (a byte of it went out), whatever
// the error: a write the peer may have carried out is never taken as not done.
Result<Response> NoAnswer(const Request& request, Failure failure, const std::string& message,
                          bool sent) {
  Response failed;
  failed.failure = failure;
  failed.sent = sent;
  Error err(request.method + " " + request.url + ": " + message);
  if (sent) err.MarkUnanswered();
  return {std::move(failed), std::move(err)};
}

}  // namespace

Result<Response> Client::DoOnce(const Request& request, std::string& location) {
  Response response;
  CURL* easy = impl_->easy;
  // Reset keeps the connection cache, so the next request reuses the open connection.
  curl_easy_reset(easy);
  Transfer transfer{&response, request.max_body};
  char error_buffer[CURL_ERROR_SIZE] = {0};
  const std::string user_agent = UserAgent();
  SetTransferOptions(easy, request, impl_->options, user_agent, transfer, error_buffer);
  Upload upload{&request.body};
  SetMethodAndBody(easy, request, upload);
  curl_slist* header_list = HeaderLines(request);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list);

  const CURLcode code = curl_easy_perform(easy);
  curl_slist_free_all(header_list);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);

  // A body handed out by the read callback went out (the head before it) even where the
  // debug callback would not have been told.
  const bool sent = transfer.sent || upload.pos > 0;
  if (code != CURLE_OK) {
    if (transfer.too_large) {
      return NoAnswer(request, Failure::kOther,
                      "Antwort zu gross (mehr als " + std::to_string(request.max_body) + " Bytes)",
                      sent);
    }
    if (code == CURLE_ABORTED_BY_CALLBACK) {
      return NoAnswer(request, Failure::kTimeout, "beendet: die Frist für alle Anfragen ist um",
                      sent);
    }
    return NoAnswer(request, ClassifyTransfer(code, sent),
                    error_buffer[0] ? error_buffer : curl_easy_strerror(code), sent);
  }
  response.sent = sent;
  // curl takes a connection closed in the middle of the headers for a complete answer.
  if (!transfer.headers_ended) {
    return NoAnswer(request, Failure::kReset,
                    "Antwort unvollständig, Verbindung in den Kopfzeilen beendet", true);
  }
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response.status);
  char* redirect = nullptr;
  curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &redirect);
  if (redirect) location = redirect;
  return {std::move(response), Error()};
}

namespace {

bool IsSchemeChar(char c, bool first) {
  const auto u = static_cast<unsigned char>(c);
  if (std::isalpha(u) && u < 0x80) return true;
  if (first) return false;
  return (std::isdigit(u) && u < 0x80) || c == '+' || c == '-' || c == '.';
}

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Every "%" must start a two-digit hex escape.
bool ValidEscapes(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') continue;
    if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) return false;
    i += 2;
  }
  return true;
}

Error UrlError(std::string_view text, const std::string& what) {
  return Error("parse \"" + std::string(text) + "\": " + what);
}

Error ParseAuthority(std::string_view text, std::string_view authority, Url& url) {
  const auto at = authority.rfind('@');
  std::string_view host = authority;
  if (at != std::string_view::npos) {
    url.userinfo = std::string(authority.substr(0, at));
    host = authority.substr(at + 1);
  }
  std::string_view port;
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return UrlError(text, "missing ']' in host");
    const std::string_view rest = host.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') {
        return UrlError(text, "invalid port \"" + std::string(rest) + "\" after host");
      }
      port = rest.substr(1);
    }
  } else {
    const auto colon = host.rfind(':');
    if (colon != std::string_view::npos) port = host.substr(colon + 1);
    const std::string_view name =
        host.substr(0, colon == std::string_view::npos ? host.size() : colon);
    for (const char c : name) {
      if (c == ' ' || c == '<' || c == '>' || c == '"' || c == '`' || c == '{' || c == '}' ||
          c == '|' || c == '\\' || c == '^' || c == '[' || c == ']' || c == '/') {
        return UrlError(text, std::string("invalid character \"") + c + "\" in host name");
      }
    }
    if (!ValidEscapes(name)) return UrlError(text, "invalid URL escape in host name");
  }
  if (!port.empty() || host.ends_with(':')) {
    bool digits = port.size() <= 5;
    for (const char c : port) digits = digits && c >= '0' && c <= '9';
    if (!digits || (!port.empty() && std::stol(std::string(port)) > 65535)) {
      return UrlError(text, "invalid port \":" + std::string(port) + "\" after host");
    }
  }
  url.host = std::string(host);
  return {};
}

}  // namespace

std::string Url::String() const {
  std::string out;
  if (!scheme.empty()) out += scheme + ":";
  if (has_authority || !host.empty()) {
    out += "//";
    if (!userinfo.empty()) out += userinfo + "@";
    out += host;
    if (!path.empty() && path.front() != '/') out += '/';
  }
  out += path;
  if (!raw_query.empty() || force_query) out += "?" + raw_query;
  if (!fragment.empty()) out += "#" + fragment;
  return out;
}

Result<Url> ParseUrl(std::string_view text) {
  Url url;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return {Url{}, UrlError(text, "invalid control character in URL")};
  }
  std::string_view rest = text;
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  // A scheme is letters first, then letters, digits, "+", "-", "." up to a ":".
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == ':') {
      if (i == 0) return {Url{}, UrlError(text, "missing protocol scheme")};
      url.scheme = text::AsciiLower(rest.substr(0, i));
      rest = rest.substr(i + 1);
      break;
    }
    if (!IsSchemeChar(rest[i], i == 0)) break;
  }
  if (const auto q = rest.find('?'); q != std::string_view::npos) {
    url.raw_query = std::string(rest.substr(q + 1));
    url.force_query = url.raw_query.empty();
    rest = rest.substr(0, q);
  }
  if (url.scheme.empty()) {
    const auto slash = rest.find('/');
    if (rest.substr(0, slash).find(':') != std::string_view::npos) {
      return {Url{}, UrlError(text, "first path segment in URL cannot contain colon")};
    }
  }
  if (rest.starts_with("//") && (!url.scheme.empty() || !rest.starts_with("///"))) {
    rest.remove_prefix(2);
    const auto end = rest.find('/');
    const std::string_view authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    url.has_authority = true;
    if (Error err = ParseAuthority(text, authority, url)) return {Url{}, err};
  }
  if (!ValidEscapes(rest)) return {Url{}, UrlError(text, "invalid URL escape")};
  url.path = std::string(rest);
  return {std::move(url), Error()};
}

Error CheckRequestUrl(const Url& url) {
  if (url.scheme != "http" && url.scheme != "https") {
    return Error("unsupported protocol scheme \"" + url.scheme + "\"");
  }
  if (!url.has_authority || url.host.empty()) return Error("no Host in request URL");
  return {};
}

std::string QueryEscape(std::string_view text) { return Escape(text, "-_.~", true); }

std::string PathEscape(std::string_view text) { return Escape(text, "-_.~$&+:=@", false); }

std::string Origin(const std::string& url) {
  CURLU* u = curl_url();
  if (!u) return {};
  std::string origin;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_ALLOW_SPACE) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    curl_url_get(u, CURLUPART_SCHEME, &scheme, 0);
    curl_url_get(u, CURLUPART_HOST, &host, 0);
    curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
    if (scheme && host && port) {
      origin = text::AsciiLower(std::string(scheme) + "://" + host + ":" + port);
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(u);
  return origin;
}

std::string EscapeUnsafe(std::string_view url) {
  static const char* hex = "0123456789ABCDEF";
  constexpr std::string_view kUnsafe = "\"<>\\^`{|}";
  // The host stays as written: from the first "/", "?" or "#" after "//" on.
  std::size_t from = 0;
  if (const auto slashes = url.find("//"); slashes != std::string_view::npos) {
    from = url.find_first_of("/?#", slashes + 2);
    if (from == std::string_view::npos) return std::string(url);
  }
  std::string out(url.substr(0, from));
  for (std::size_t i = from; i < url.size(); ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    if (c <= 0x20 || c >= 0x7F || kUnsafe.find(url[i]) != std::string_view::npos) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    } else {
      out += url[i];
    }
  }
  return out;
}

}  // namespace orvandel::http
