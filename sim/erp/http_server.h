// A small HTTP/1.1 server on 127.0.0.1 (plain or TLS) for the fake peers. It hands every
// request to one handler exactly as it came over the wire: headers in order with their
// values unchanged (empty values included) and the body of any method (GET included), so
// that tests can check each byte a client sent. Keep-alive connections are served one
// request after the other; accepted connections and TLS handshakes are counted.
#pragma once

#include <atomic>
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
  int connection = 0;  ///< number of the connection it came on, from 1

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
  /// Closes the listener and every connection and joins all threads. Handlers still running
  /// must return by themselves (the fakes make their delays interruptible).
  void Stop();

  int port() const { return port_; }
  bool tls() const { return ssl_ctx_ != nullptr; }
  /// TCP connections accepted since Start.
  int connections() const { return connections_; }
  /// TLS handshakes completed since Start.
  int handshakes() const { return handshakes_; }

 private:
  struct Connection;
  void AcceptLoop();
  void Serve(Connection& conn);
  void ReapFinished();

  Handler handler_;
  int listen_fd_ = -1;
  int port_ = 0;
  void* ssl_ctx_ = nullptr;  // SSL_CTX*
  std::thread accept_thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> handshakes_{0};
  std::mutex mutex_;
  std::list<std::unique_ptr<Connection>> conns_;
};

}  // namespace orvandel::sim
