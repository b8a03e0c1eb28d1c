// A small HTTP/1.1 server on 127.0.0.1 (plain or TLS) for the fake peers. It hands every
// request to one handler exactly as it came over the wire: headers in order with their
// values unchanged (empty values included) and the body of any method (GET included), so
// that tests can check each byte a client sent. Keep-alive connections are served one
// request after the other; accepted connections and TLS handshakes (full and resumed) are
// counted. A delay before each new connection is served stands for the network's round trips.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.h"

namespace orvandel::sim {

/// One header line: name and value as received (surrounding blanks removed).
struct HttpHeader {
  std::string name;
  std::string value;
};

/// A request as received.
struct HttpRequest {
  std::string method;
  std::string target;  ///< the request target as sent
  std::string path;    ///< target before "?", percent-escapes kept
  std::string query;   ///< raw text after "?", empty when none
  std::string version;
  std::vector<HttpHeader> headers;  ///< in the order received
  std::string body;                 ///< decoded from chunks when sent chunked
  bool tls = false;
  int connection = 0;    ///< number of the connection it came on, from 1
  bool resumed = false;  ///< that connection's TLS handshake resumed an earlier session

  /// The first header of that name (case ignored), or null when missing.
  const HttpHeader* Header(std::string_view name) const;
  /// Percent- and plus-decoded query values of that key, in order.
  std::vector<std::string> Query(std::string_view key) const;
  /// True when the query holds the key.
  bool HasQuery(std::string_view key) const;
};

/// The answer to a request.
struct HttpReply {
  int status = 200;
  std::vector<HttpHeader> headers;  ///< Content-Length is added by the server
  std::string body;
  bool drop = false;  ///< close the connection without answering
  /// Answer, then close the connection without announcing it ("Connection: close" is not
  /// sent): the client finds its kept connection gone.
  bool close_after = false;
};

/// Percent-decoding ("+" as blank only when plus_as_blank).
std::string PercentDecode(std::string_view text, bool plus_as_blank);

/// The server. Start binds an ephemeral port on 127.0.0.1 and returns when it accepts.
class HttpServer {
 public:
  using Handler = std::function<HttpReply(const HttpRequest&)>;

  /// Certificate chain and key (PEM files) for TLS.
  struct TlsFiles {
    std::string cert_file;
    std::string key_file;
  };

  HttpServer();
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  /// Starts serving with the handler; TLS when tls is given. Port 0 picks a free one.
  Error Start(Handler handler, const TlsFiles* tls = nullptr, int port = 0);
  /// Makes setting up a connection cost what it costs across a network: each accepted
  /// connection waits this long before it is served (the TCP handshake's round trip), and
  /// as long again before its TLS handshake. Cut short by Stop. 0 (the default): no wait.
  void SetConnectDelay(std::chrono::milliseconds delay) { connect_delay_ms_ = delay.count(); }
  /// Refuses new connections for this long, as a service does while it restarts: nothing
  /// listens on the port (a connection attempt is refused at once), then it listens again.
  /// Connections already open stay. Cut short by Stop.
  void RefuseConnectionsFor(std::chrono::milliseconds pause);
  /// Closes the listener and every connection and joins all threads. Handlers still running
  /// must return by themselves (the fakes make their delays interruptible).
  void Stop();

  int port() const { return port_; }
  bool tls() const { return ssl_ctx_ != nullptr; }
  /// TCP connections accepted since Start.
  int connections() const { return connections_; }
  /// TLS handshakes completed since Start.
  int handshakes() const { return handshakes_; }
  /// Of those, the ones that resumed an earlier session (the others were full handshakes).
  int resumed_handshakes() const { return resumed_handshakes_; }

 private:
  struct Connection;
  void AcceptLoop();
  void Serve(Connection& conn);
  void ReapFinished();
  bool Wait(long ms);  // false when stopped meanwhile

  bool Refusing();  // waits out a refusal; false when there is none or Stop came

  Handler handler_;
  std::mutex listen_mutex_;  // guards listen_fd_ and the refusal against Stop
  int listen_fd_ = -1;
  bool refusing_ = false;
  std::chrono::steady_clock::time_point refuse_until_;
  int port_ = 0;
  void* ssl_ctx_ = nullptr;  // SSL_CTX*
  std::thread accept_thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> handshakes_{0};
  std::atomic<int> resumed_handshakes_{0};
  std::atomic<long> connect_delay_ms_{0};
  std::mutex stop_mutex_;
  std::condition_variable stop_signal_;
  std::mutex mutex_;
  std::list<std::unique_ptr<Connection>> conns_;
};

}  // namespace orvandel::sim
