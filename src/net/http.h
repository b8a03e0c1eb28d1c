// Plain HTTP(S) client on libcurl for the ERP, the search suggestions and the update server.
// One Client keeps one connection alive across sequential requests (one TLS handshake for a
// whole run); server certificates are verified against the system's trust store.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace orvandel::http {

/// One header of a request or an answer.
struct Header {
  std::string name;
  std::string value;
};

/// Header set with case-insensitive lookup (answers keep the last hop's headers only).
class Headers {
 public:
  void Add(std::string name, std::string value) {
    items_.push_back({std::move(name), std::move(value)});
  }
  /// First value of the header, empty when missing.
  std::string Get(std::string_view name) const;
  bool Has(std::string_view name) const;
  const std::vector<Header>& Items() const { return items_; }
  void Clear() { items_.clear(); }

 private:
  std::vector<Header> items_;
};

/// One request. A body is sent only when has_body is set (any method, GET included).
struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  std::string body;
  bool has_body = false;
  bool follow_redirects = false;  ///< see Client::Do
  long timeout_ms = 0;            ///< 0: no overall time limit
  /// The request fails when less than one byte per second arrives for this many seconds, so
  /// a peer that stalls (or trickles its headers) ends in an error, not a hang; 0: never.
  long stall_seconds = 300;
  std::size_t max_body = 256u * 1024u * 1024u;  ///< larger answers fail with an error
  /// Keeps the pace the host sets (net/pace.h), as the shop's requests do: a 429, or a 503
  /// with Retry-After, is waited out for the whole host and the request sent again.
  bool paced = false;
};

/// What kept a request from getting an answer.
enum class Failure {
  kNone,     ///< an answer came
  kRefused,  ///< no connection could be made (name unknown, refused, TLS failed): nothing was sent
  kReset,    ///< the connection broke, or closed without an answer, after the request went out
  kTimeout,  ///< the time limit ran out
  kOther,    ///< anything else (answer too large, bad address, ...)
};

/// One answer: status, the headers of the final answer, and the whole body. After a
/// transport failure the status is 0 and failure says what happened.
struct Response {
  long status = 0;
  Headers headers;
  std::string body;
  Failure failure = Failure::kNone;
  int tries = 1;  ///< how often the request was sent (reads are tried again, see Retryable)
  /// A byte of the (last) request went out, on any connection of its transfer: the peer
  /// may have received it.
  bool sent = false;
  /// A paced request the host refused for too many requests (429 or 503) and that was given
  /// up (then maybe not sent again, or at all, with status 0 and an error); 0 otherwise.
  long refused = 0;
  /// A paced request whose pause was ended by Ctrl+C or the end of all transfers.
  bool cut_short = false;
};

/// Tries of one request that changes nothing: the first and up to two more.
inline constexpr int kMaxTries = 3;
/// True when a request that ended so is sent again: only requests that change nothing
/// (GET, HEAD) after a broken connection, a timeout, or a 502, 503 or 504. Writes never.
bool Retryable(std::string_view method, Failure failure, long status);
/// The pause before the given repeat (1 for the first repeat): growing, well under a second.
std::chrono::milliseconds RetryPause(int repeat);

/// The failure that a libcurl result code (CURLcode) stands for.
Failure ClassifyCode(int curl_code);
/// The failure of a transfer that ended with that libcurl result code, once a byte of the
/// request had gone out or not: a connection refused after the request went out (libcurl's
/// own resend on a new connection) is a connection broken after sending.
Failure ClassifyTransfer(int curl_code, bool sent);

/// Ends every transfer of the process still in flight at end, and every one started after it,
/// as a time limit would: a request that had gone out is unanswered. Client::Do tries no
/// read again after it. time_point::max() lifts it. For a run that has to end in time.
void EndTransfersAt(std::chrono::steady_clock::time_point end);
/// Whether the end set by EndTransfersAt has come.
bool TransfersEnded();

/// The User-Agent every request of the program carries ("Orvandel/1.2.3"); set once at start.
void SetUserAgent(std::string value);
/// The current User-Agent value ("Orvandel" until SetUserAgent was called).
std::string UserAgent();

/// Settings of a client; tests add a CA file to trust a test server's certificate.
struct ClientOptions {
  std::string ca_file;  ///< empty: the system's trust store only
};

/// Thread-safe client; requests through one Client run one at a time on one connection.
class Client {
 public:
  explicit Client(ClientOptions options = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  /// Sends the request; a transport failure (no answer) gives status 0 and an error. Reads
  /// are sent again as Retryable says; a write goes out at most once. Every request that
  /// got no answer after a byte of it went out has its error marked unanswered, whatever
  /// ended it (a broken connection, the time limit, libcurl's own resend refused, an answer
  /// that could not be read); only one that provably never left is not. With follow_redirects, up
  /// to ten redirects are followed; headers and body go along only while scheme, host and port stay
  /// those of the request.
  Result<Response> Do(const Request& request);

 private:
  Result<Response> Follow(const Request& request);
  Result<Response> DoOnce(const Request& request, std::string& location);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// A parsed address: scheme, authority (user information, host with optional port), path,
/// raw query and fragment. The parts are kept as written: no scheme is guessed and nothing
/// is normalised.
struct Url {
  std::string scheme;          ///< lower case, without ":"; empty for a relative address
  std::string userinfo;        ///< text before "@" in the authority
  std::string host;            ///< host name or address, with ":port" when one was given
  std::string path;            ///< as written (percent-escapes kept); opaque text when no "//"
  std::string raw_query;       ///< text after "?", without it
  std::string fragment;        ///< text after "#", without it
  bool has_authority = false;  ///< "//" followed the scheme
  bool force_query = false;    ///< "?" was present with an empty query

  /// The address in text form (the parts joined as written).
  std::string String() const;
};

/// Parses an absolute or relative address; rejects control characters, blanks in the host,
/// a port that is not a decimal number up to 65535 and a missing scheme before ":".
Result<Url> ParseUrl(std::string_view text);
/// No error exactly when the address can be requested: scheme http or https and a host.
Error CheckRequestUrl(const Url& url);

/// "scheme://host:port" of an absolute address in lower case, the scheme's default port
/// filled in; empty when the address cannot be read.
std::string Origin(const std::string& url);

/// The address with every byte after its host that an address may not hold as it is (blanks,
/// control characters, non-ASCII bytes, '"', '<', '>', '\\', '^', '`', '{', '|', '}')
/// percent-escaped; escapes already there ('%') stay as written.
std::string EscapeUnsafe(std::string_view url);

/// Initialises libcurl once per process (safe to call repeatedly, from any thread).
void GlobalInit();

/// Query escaping of the form encoding: letters, digits, "-_.~" stay, blank becomes "+",
/// every other byte a %XX escape with upper-case hex digits.
std::string QueryEscape(std::string_view text);
/// Escaping of one path segment: letters, digits, "-_.~$&+:=@" stay, every other byte
/// (blank, "/", ";", ",", "?", multi-byte characters) becomes %XX.
std::string PathEscape(std::string_view text);

}  // namespace orvandel::http
