/*
 * Serves HTTP/1.1 on the loopback address, plain or over TLS, with one accept thread and one
 * thread per connection. The accept loop hands each socket to Serve, which reads requests one
 * after another through the connection's buffer, calls the handler given to Start and writes its
 * reply. Stop and RefuseConnectionsFor act from other threads: they shut sockets down to wake
 * blocked calls, and the accept loop or the serving thread then does its own closing. Stopping is
 * shared through stopping_ and a condition variable, which also cuts the artificial delays short.
 */
#include "sim/erp/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "base/text.h"

namespace orvandel::sim {

namespace {

// Bounds how much may pile up in the buffer while a line still lacks its CRLF (1 MiB); a complete
// line already in the buffer is returned before this is checked.
constexpr std::size_t kMaxHeaderBytes = 1u << 20;
// Largest request body, 64 MiB. A larger Content-Length is answered with 413, while a chunked body
// growing past it just ends the connection.
constexpr std::size_t kMaxBodyBytes = 64u << 20;

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Reason phrase for the status line. A status not listed, such as 415, goes out as "415 Status";
// clients go by the number.
const char* Reason(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 413:
      return "Payload Too Large";
    case 422:
      return "Unprocessable Entity";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// Gives -1 for anything but a hexadecimal digit, which PercentDecode uses to tell a real escape
// from a stray percent sign.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Decodes "%XX" escapes and leaves malformed ones as they stand: "a%20b" becomes "a b", while
// "%zz" and a trailing "%" or "%4" stay unchanged. A plus sign becomes a blank only when
// plus_as_blank is set, as in query strings.
std::string PercentDecode(std::string_view text, bool plus_as_blank) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' && i + 2 < text.size()) {
      const int hi = HexValue(text[i + 1]);
      const int lo = HexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += (c == '+' && plus_as_blank) ? ' ' : c;
  }
  return out;
}

// Names are compared without regard to ASCII case. With repeated headers the first one wins; the
// pointer refers into this request's own list.
const HttpHeader* HttpRequest::Header(std::string_view name) const {
  for (const auto& h : headers) {
    if (text::EqualsIgnoringAsciiCase(h.name, name)) return &h;
  }
  return nullptr;
}

// Returns each value given for the key, in order. The query is split at "&" and "=" before
// decoding, so an escaped separator stays part of its value: "F=a%26b&F=c" gives "a&b" and "c" for
// the key F. A key without "=" yields an empty string, so HasQuery still finds it.
std::vector<std::string> HttpRequest::Query(std::string_view key) const {
  std::vector<std::string> out;
  std::string_view rest = query;
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    const auto eq = pair.find('=');
    const std::string k = PercentDecode(pair.substr(0, eq), true);
    if (k == key) {
      out.push_back(eq == std::string_view::npos ? std::string()
                                                 : PercentDecode(pair.substr(eq + 1), true));
    }
    if (amp == std::string_view::npos) break;
    rest = rest.substr(amp + 1);
  }
  return out;
}

bool HttpRequest::HasQuery(std::string_view key) const { return !Query(key).empty(); }

namespace {

// A socket listening on the port of 127.0.0.1 (0: a free one); -1 and the problem when none.
int Listen(int port, std::string& problem) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    problem = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  int one = 1;
  // Lets the same port be bound again while earlier connections on it linger in TIME_WAIT, which
  // reopening the listener after a refusal depends on.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<in_port_t>(port));
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 128) != 0) {
    // The message is built before close, which may change errno.
    problem = "bind/listen: " + std::string(std::strerror(errno));
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// One accepted connection; the serving thread owns the socket and closes it.
struct HttpServer::Connection {
  // Set to -1 once the serving thread has closed it, so that Stop leaves it alone.
  int fd = -1;
  int number = 0;
  SSL* ssl = nullptr;
  bool resumed = false;
  std::thread thread;
  std::mutex mutex;  // guards fd against Stop shutting down a closed (reused) descriptor
  // Set as the serving thread's last step, so joining a finished connection hardly waits.
  std::atomic<bool> done{false};
  std::string buffer;

  // Reads more bytes into the buffer; false at the end of the stream or on an error.
  bool Fill() {
    char chunk[16384];
    long n;
    if (ssl) {
      n = SSL_read(ssl, chunk, sizeof chunk);
    } else {
      do {
        n = recv(fd, chunk, sizeof chunk, 0);
      } while (n < 0 && errno == EINTR);
    }
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  // Repeats until everything is written, since a send may take only part. Plain sends suppress
  // SIGPIPE per call; writes made by OpenSSL rely on the signal being ignored process-wide in
  // Start.
  bool WriteAll(std::string_view data) {
    while (!data.empty()) {
      long n;
      if (ssl) {
        n = SSL_write(ssl, data.data(), static_cast<int>(data.size()));
      } else {
        do {
          n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
      }
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Reads up to and including the next CRLF; false when the stream ends first.
  bool ReadLine(std::string& line) {
    while (true) {
      const auto pos = buffer.find("\r\n");
      if (pos != std::string::npos) {
        line = buffer.substr(0, pos);
        buffer.erase(0, pos + 2);
        return true;
      }
      if (buffer.size() > kMaxHeaderBytes || !Fill()) return false;
    }
  }

  // Appends to out, so successive chunks add up to one body. Bytes beyond n stay in the buffer for
  // the next read, which is what lets a client send requests back to back.
  bool ReadExactly(std::size_t n, std::string& out) {
    while (buffer.size() < n) {
      if (!Fill()) return false;
    }
    out.append(buffer, 0, n);
    buffer.erase(0, n);
    return true;
  }
};

HttpServer::HttpServer() = default;

HttpServer::~HttpServer() { Stop(); }

// Without tls it serves plain HTTP. The flags and counters are reset before the accept thread
// starts, because that thread and its connections use them at once.
Error HttpServer::Start(Handler handler, const TlsFiles* tls, int port) {
  // A peer that closes early must not end the test process.
  std::signal(SIGPIPE, SIG_IGN);
  handler_ = std::move(handler);
  stopping_ = false;
  connections_ = 0;
  handshakes_ = 0;
  resumed_handshakes_ = 0;
  if (tls) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx) return Error("TLS: SSL_CTX_new fehlgeschlagen");
    // Sessions are resumed as a real server resumes them: from its cache (TLS 1.2) or a
    // ticket (TLS 1.3).
    static const unsigned char kContext[] = "orvandel-fake";
    // The context is passed without its terminating zero byte, hence the minus one.
    SSL_CTX_set_session_id_context(ctx, kContext, sizeof kContext - 1);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_SERVER);
    if (SSL_CTX_use_certificate_chain_file(ctx, tls->cert_file.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, tls->key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
      SSL_CTX_free(ctx);
      return Error("TLS: Zertifikat oder Schlüssel nicht lesbar: " + tls->cert_file);
    }
    ssl_ctx_ = ctx;
  }
  std::string problem;
  listen_fd_ = Listen(port, problem);
  if (listen_fd_ < 0) return Error(problem);
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  // With port 0 the kernel chose the port, so the real number is read back. It is also the port
  // Refusing binds again later.
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  refusing_ = false;
  accept_thread_ = std::thread([this] { AcceptLoop(); });
  return {};
}

void HttpServer::RefuseConnectionsFor(std::chrono::milliseconds pause) {
  std::lock_guard lock(listen_mutex_);
  if (stopping_) return;
  // Overlapping pauses do not add up; the later end wins. With 300 ms left, a new pause of 200 ms
  // changes nothing, one of 500 ms extends the refusal.
  refuse_until_ = std::max(refuse_until_, std::chrono::steady_clock::now() + pause);
  // A listener that is shut down listens no more at once; the accept loop, woken by it,
  // closes it and opens a new one when the pause is over.
  if (!refusing_ && listen_fd_ >= 0) shutdown(listen_fd_, SHUT_RDWR);
  refusing_ = true;
}

// Called by the accept loop when accept fails. It returns false at once if no refusal is under
// way; otherwise it closes the listener, sits out the pause and returns true once a new listener
// is open on the same port. The accept thread does the closing itself, so the descriptor is not
// closed under its own accept call.
bool HttpServer::Refusing() {
  std::unique_lock lock(listen_mutex_);
  if (!refusing_ || stopping_) return false;
  if (listen_fd_ >= 0) close(listen_fd_);
  listen_fd_ = -1;
  for (;;) {
    // Worked out anew on each round, because RefuseConnectionsFor may move the end while the lock
    // is released for the wait.
    const auto left = refuse_until_ - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) break;
    lock.unlock();
    // Rounded up: 0.4 ms left becomes 1 ms. Rounding down to 0 would make Wait return at once and
    // the loop spin.
    const bool going_on = Wait(std::chrono::ceil<std::chrono::milliseconds>(left).count());
    lock.lock();
    if (!going_on || stopping_) return false;
  }
  std::string problem;
  listen_fd_ = Listen(port_, problem);
  refusing_ = false;
  return listen_fd_ >= 0;
}

// Sleeps for the given time unless the server stops. True means the time passed and serving goes
// on; false means Stop was called. Zero or less does not sleep and just reports the state.
bool HttpServer::Wait(long ms) {
  if (ms <= 0) return !stopping_;
  std::unique_lock lock(stop_mutex_);
  return !stop_signal_.wait_for(lock, std::chrono::milliseconds(ms),
                                [this] { return stopping_.load(); });
}

// Wakes and joins the accept thread first, so no connection can be added afterwards, then shuts
// down each open connection and joins its thread. The TLS context goes last, since serving threads
// create their sessions from it. A second call finds no thread and no listener and returns.
void HttpServer::Stop() {
  if (!accept_thread_.joinable() && listen_fd_ < 0) return;
  {
    // Setting the flag under the waiters' mutex keeps a thread that has just checked it, but not
    // yet gone to sleep, from missing the notification.
    std::lock_guard lock(stop_mutex_);
    stopping_ = true;
  }
  stop_signal_.notify_all();
  {
    // Under the lock: the accept loop replaces the listener after a refusal.
    std::lock_guard lock(listen_mutex_);
    if (listen_fd_ >= 0) shutdown(listen_fd_, SHUT_RDWR);
  }
  if (accept_thread_.joinable()) accept_thread_.join();
  if (listen_fd_ >= 0) close(listen_fd_);
  listen_fd_ = -1;
  std::list<std::unique_ptr<Connection>> conns;
  {
    std::lock_guard lock(mutex_);
    // Taken out of the shared list so that mutex_ is not held during the joins.
    conns.swap(conns_);
  }
  for (auto& c : conns) {
    std::lock_guard lock(c->mutex);
    // Ends a blocked read or write in the serving thread, which then closes the socket itself.
    if (c->fd >= 0) shutdown(c->fd, SHUT_RDWR);
  }
  for (auto& c : conns) {
    if (c->thread.joinable()) c->thread.join();
  }
  if (ssl_ctx_) SSL_CTX_free(static_cast<SSL_CTX*>(ssl_ctx_));
  ssl_ctx_ = nullptr;
}

// Runs on the accept thread before each new connection, so finished threads do not accumulate.
// That thread also assigns each connection's thread member, so the member is set by the time it is
// joined here. Joining happens outside the lock.
void HttpServer::ReapFinished() {
  std::list<std::unique_ptr<Connection>> finished;
  {
    std::lock_guard lock(mutex_);
    for (auto it = conns_.begin(); it != conns_.end();) {
      if ((*it)->done) {
        finished.push_back(std::move(*it));
        it = conns_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& c : finished) c->thread.join();
}

void HttpServer::AcceptLoop() {
  while (!stopping_) {
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // Interrupted or aborted accepts are simply retried. For other errors Refusing decides: true
      // means a fresh listener is ready, false ends the loop.
      if (errno == EINTR || errno == ECONNABORTED || Refusing()) continue;
      break;
    }
    if (stopping_) {
      close(fd);
      break;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ReapFinished();
    auto conn = std::make_unique<Connection>();
    conn->fd = fd;
    conn->number = ++connections_;
    // The pointer stays valid when ownership moves into the list, because the list holds the
    // object through a unique_ptr.
    Connection* raw = conn.get();
    {
      std::lock_guard lock(mutex_);
      conns_.push_back(std::move(conn));
    }
    raw->thread = std::thread([this, raw] { Serve(*raw); });
  }
}

void HttpServer::Serve(Connection& conn) {
  // Read once, so the wait before serving and the one before the TLS handshake are equally long
  // even if the setting changes in between.
  const long delay = connect_delay_ms_;
  bool ok = Wait(delay);
  if (ok && ssl_ctx_) {
    conn.ssl = SSL_new(static_cast<SSL_CTX*>(ssl_ctx_));
    ok = conn.ssl != nullptr && SSL_set_fd(conn.ssl, conn.fd) == 1 && Wait(delay) &&
         SSL_accept(conn.ssl) == 1;
    if (ok) {
      ++handshakes_;
      conn.resumed = SSL_session_reused(conn.ssl) == 1;
      if (conn.resumed) ++resumed_handshakes_;
    }
  }
  while (ok && !stopping_) {
    HttpRequest req;
    req.tls = conn.ssl != nullptr;
    req.connection = conn.number;
    req.resumed = conn.resumed;
    std::string line;
    if (!conn.ReadLine(line)) break;
    if (line.empty()) continue;  // tolerated blank line between requests
    const auto sp1 = line.find(' ');
    const auto sp2 = line.rfind(' ');
    if (sp1 == std::string::npos || sp2 == sp1) break;
    req.method = line.substr(0, sp1);
    // The target lies between the first and the last blank. In "GET /a?b=1 HTTP/1.1" these are at
    // 3 and 10, giving the six characters "/a?b=1", then path "/a" and query "b=1". Both stay
    // percent-encoded here.
    req.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    req.version = line.substr(sp2 + 1);
    const auto q = req.target.find('?');
    req.path = req.target.substr(0, q);
    if (q != std::string::npos) req.query = req.target.substr(q + 1);
    bool bad = false;
    while (true) {
      if (!conn.ReadLine(line)) {
        bad = true;
        break;
      }
      if (line.empty()) break;
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      req.headers.push_back({line.substr(0, colon),
                             std::string(TrimBlanks(std::string_view(line).substr(colon + 1)))});
    }
    if (bad) break;
    if (const auto* expect = req.Header("Expect");
        expect && text::EqualsIgnoringAsciiCase(expect->value, "100-continue")) {
      // Has to go out before the body is read: the client may be holding the body back until it
      // sees this.
      if (!conn.WriteAll("HTTP/1.1 100 Continue\r\n\r\n")) break;
    }
    const auto* te = req.Header("Transfer-Encoding");
    // Chunked coding takes precedence over a Content-Length. With neither header the body stays
    // empty.
    if (te && text::EqualsIgnoringAsciiCase(te->value, "chunked")) {
      while (true) {
        if (!conn.ReadLine(line)) {
          bad = true;
          break;
        }
        // The size is hexadecimal, so "1a" announces 26 bytes; parsing stops at a ";" that starts
        // a chunk extension. The ReadLine after the data consumes the CRLF closing the chunk.
        const std::size_t size = std::strtoul(line.c_str(), nullptr, 16);
        if (size == 0) {
          // Skips trailer lines up to the blank one, so the next request starts at a clean
          // boundary.
          while (conn.ReadLine(line) && !line.empty()) {
          }
          break;
        }
        if (req.body.size() + size > kMaxBodyBytes || !conn.ReadExactly(size, req.body) ||
            !conn.ReadLine(line)) {
          bad = true;
          break;
        }
      }
    } else if (const auto* cl = req.Header("Content-Length")) {
      const std::size_t size = std::strtoul(cl->value.c_str(), nullptr, 10);
      if (size > kMaxBodyBytes) {
        conn.WriteAll(
            "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        // The body was not read, so its bytes would be taken for the next request if the
        // connection stayed open.
        break;
      }
      bad = !conn.ReadExactly(size, req.body);
    }
    if (bad) break;

    HttpReply reply = handler_(req);
    // A dropped reply closes the connection without a single byte of answer, though the handler
    // has already run.
    if (reply.drop || stopping_) break;
    const auto* connection = req.Header("Connection");
    const bool close_after =
        (connection && text::EqualsIgnoringAsciiCase(connection->value, "close")) ||
        req.version == "HTTP/1.0";
    std::string head =
        "HTTP/1.1 " + std::to_string(reply.status) + " " + Reason(reply.status) + "\r\n";
    for (const auto& h : reply.headers) head += h.name + ": " + h.value + "\r\n";
    // These statuses carry no body by the protocol, so a body set in the reply is left out
    // together with its length. Other replies state a length even when it is 0, so that the client
    // can tell where the answer ends on a connection kept open.
    const bool no_body = reply.status == 204 || reply.status == 304 || reply.status < 200;
    if (!no_body) head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    if (close_after) head += "Connection: close\r\n";
    head += "\r\n";
    if (!no_body) head += reply.body;
    // The reply's own close_after closes without a "Connection: close" header, unlike a close the
    // client asked for or HTTP/1.0 implies.
    if (close_after || reply.close_after) {
      // The answer, the TLS close alert and the end of the stream leave together, as one
      // segment, so that the client finds the connection closed as soon as it has the answer.
      int one = 1;
      setsockopt(conn.fd, IPPROTO_TCP, TCP_CORK, &one, sizeof one);
      conn.WriteAll(head);
      break;
    }
    if (!conn.WriteAll(head)) break;
  }
  if (conn.ssl) {
    // Sends the TLS close alert while the socket is still open for writing. SSL_free does not
    // close the descriptor, which is left to the block below.
    SSL_shutdown(conn.ssl);
    SSL_free(conn.ssl);
    conn.ssl = nullptr;
  }
  {
    std::lock_guard lock(conn.mutex);
    shutdown(conn.fd, SHUT_WR);  // sends what is corked, then the end of the stream
    shutdown(conn.fd, SHUT_RDWR);
    close(conn.fd);
    conn.fd = -1;
  }
  conn.done = true;
}

}  // namespace orvandel::sim
