// The ERP client and the shop session speak HTTP/1.1 on every system, also to a server that
// offers HTTP/2 in its TLS handshake (ALPN) and would take it.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/http.h"
#include "net/scrape.h"

namespace orvandel {
namespace {

std::string CertFile(const std::string& name) {
  return std::string(ORVANDEL_BINARY_DIR) + "/test-certs/" + name;
}

// A TLS server on 127.0.0.1 that offers "h2" before "http/1.1" and takes h2 whenever a
// client offers it. Per connection it notes what the client offered, what was chosen and
// the first line of the request, and answers an HTTP/1.1 request with "ok".
class AlpnServer {
 public:
  struct Seen {
    std::string offered;  ///< the client's protocols, joined by ","
    std::string chosen;   ///< the protocol agreed on; empty when none
    std::string first_line;
  };

  AlpnServer() {
    ctx_ = SSL_CTX_new(TLS_server_method());
    EXPECT_EQ(SSL_CTX_use_certificate_chain_file(ctx_, CertFile("server.pem").c_str()), 1);
    EXPECT_EQ(SSL_CTX_use_PrivateKey_file(ctx_, CertFile("server.key").c_str(), SSL_FILETYPE_PEM),
              1);
    SSL_CTX_set_alpn_select_cb(ctx_, Select, this);
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(::listen(fd_, 16), 0);
    EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~AlpnServer() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
    SSL_CTX_free(ctx_);
  }

  std::string Url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::vector<Seen> Connections() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  static int Select(SSL*, const unsigned char** out, unsigned char* out_length,
                    const unsigned char* in, unsigned int in_length, void* user) {
    auto* server = static_cast<AlpnServer*>(user);
    std::string offered;
    for (unsigned int i = 0; i < in_length; i += 1u + in[i]) {
      if (!offered.empty()) offered += ',';
      offered.append(reinterpret_cast<const char*>(in + i + 1), in[i]);
    }
    server->offered_ = offered;
    static const unsigned char kOurs[] = "\x02h2\x08http/1.1";
    unsigned char* chosen = nullptr;
    if (SSL_select_next_proto(&chosen, out_length, kOurs, sizeof kOurs - 1, in, in_length) !=
        OPENSSL_NPN_NEGOTIATED) {
      return SSL_TLSEXT_ERR_NOACK;
    }
    *out = chosen;
    return SSL_TLSEXT_ERR_OK;
  }

  void Serve() {
    for (;;) {
      const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      offered_.clear();
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, client);
      Seen seen;
      if (SSL_accept(ssl) == 1) {
        const unsigned char* name = nullptr;
        unsigned int length = 0;
        SSL_get0_alpn_selected(ssl, &name, &length);
        seen.chosen.assign(reinterpret_cast<const char*>(name), length);
        seen.offered = offered_;
        std::string received;
        char buffer[4096];
        while (received.find("\r\n\r\n") == std::string::npos) {
          const int n = SSL_read(ssl, buffer, sizeof buffer);
          if (n <= 0) break;
          received.append(buffer, static_cast<std::size_t>(n));
        }
        seen.first_line = received.substr(0, received.find("\r\n"));
        if (seen.first_line.ends_with(" HTTP/1.1")) {
          const std::string answer =
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n"
              "Connection: close\r\n\r\nok";
          SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
        }
        SSL_shutdown(ssl);
      }
      SSL_free(ssl);
      ::close(client);
      std::lock_guard lock(mutex_);
      seen_.push_back(seen);
    }
  }

  SSL_CTX* ctx_ = nullptr;
  int fd_ = -1;
  int port_ = 0;
  std::string offered_;  // of the connection being served
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<Seen> seen_;
};

std::string Describe(const AlpnServer::Seen& s) {
  return "offered [" + s.offered + "] chose [" + s.chosen + "] sent [" + s.first_line + "]";
}

TEST(HttpVersion, AServerOfferingHttp2IsSpokenToInHttp11ByTheErpClientAndTheShopSession) {
  AlpnServer server;
  // The server takes HTTP/2 from a client that offers it (Debian's libcurl can).
  {
    CURL* easy = curl_easy_init();
    ASSERT_NE(easy, nullptr);
    const std::string url = server.Url("/h2");
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_CAINFO, CertFile("ca.pem").c_str());
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 5000L);
    (void)curl_easy_perform(easy);  // the server does not go on in HTTP/2
    curl_easy_cleanup(easy);
  }
  // The ERP client (also the suggestions' and the update's).
  {
    http::Client client(http::ClientOptions{CertFile("ca.pem")});
    http::Request request;
    request.url = server.Url("/erp");
    request.timeout_ms = 5000;
    auto [response, err] = client.Do(request);
    EXPECT_FALSE(err) << err.Text();
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "ok");
  }
  // The shop session.
  {
    scrape::Session session =
        scrape::Session::New({.timeout_ms = 5000, .ca_file = CertFile("ca.pem")});
    long status = 0;
    ASSERT_FALSE(session.OnDone([&](const scrape::Outcome& o) { status = o.status; }));
    ASSERT_FALSE(session.Visit(server.Url("/shop")));
    session.Wait();
    EXPECT_EQ(status, 200);
  }
  const auto seen = server.Connections();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].chosen, "h2") << Describe(seen[0]);
  EXPECT_EQ(seen[0].first_line, "PRI * HTTP/2.0") << Describe(seen[0]);
  for (std::size_t i = 1; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].offered, "http/1.1") << Describe(seen[i]);
    EXPECT_EQ(seen[i].chosen, "http/1.1") << Describe(seen[i]);
    EXPECT_EQ(seen[i].first_line, i == 1 ? "GET /erp HTTP/1.1" : "GET /shop HTTP/1.1")
        << Describe(seen[i]);
  }
}

}  // namespace
}  // namespace orvandel
