// A write that got no answer: whatever ended it, it is unanswered (the peer may have carried
// it out) once a byte of it went out, and only one that provably never left is not.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "net/http.h"
#include "raw_peer.h"

namespace orvandel {
namespace {

using http::Failure;
using testing::RawPeer;

const char* Name(Failure f) {
  switch (f) {
    case Failure::kNone:
      return "none";
    case Failure::kRefused:
      return "refused";
    case Failure::kReset:
      return "reset";
    case Failure::kTimeout:
      return "timeout";
    case Failure::kOther:
      return "other";
  }
  return "?";
}

// A port on 127.0.0.1 that is bound but not listening: a connection to it is refused.
class ClosedPort {
 public:
  ClosedPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
  }
  ~ClosedPort() { ::close(fd_); }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(UnansweredWrites, EveryFailureAfterAByteWentOutIsUnansweredOnlyThoseBeforeAreNot) {
  RawPeer peer([](RawPeer::Connection& c, const std::string&, const std::string& path) {
    if (path == "/reset") c.Reset();
    if (path == "/stall") c.Pause(5000);
    if (path == "/weird") c.Send("Kaputt\r\n\r\n");
    if (path == "/large") {
      c.Send(RawPeer::Head("201 Created", "Content-Length: 100\r\n") + std::string(100, 'x'));
    }
    if (path == "/cut-in-headers") c.Send("HTTP/1.1 201 Created\r\nLocat");
    // "/closed": the peer takes the request and closes without a word.
  });
  const ClosedPort closed;
  struct Case {
    const char* label;
    std::string method;
    std::string url;
    long timeout_ms;
    Failure failure;
    bool sent;
  };
  const std::string https = "https://127.0.0.1:" + std::to_string(peer.Port());
  const Case cases[] = {
      // Nothing of the request left.
      {"refused", "POST", closed.Url() + "/x", 0, Failure::kRefused, false},
      {"TLS handshake never answered", "POST", https + "/x", 400, Failure::kTimeout, false},
      {"address curl cannot use", "PUT", "http://127.0.0.1:99999/x", 0, Failure::kOther, false},
      // The request went out.
      {"closed without an answer", "POST", peer.Url() + "/closed", 0, Failure::kReset, true},
      {"reset after the request", "PUT", peer.Url() + "/reset", 0, Failure::kReset, true},
      {"no answer within the limit", "POST", peer.Url() + "/stall", 400, Failure::kTimeout, true},
      {"an answer that is no HTTP", "POST", peer.Url() + "/weird", 0, Failure::kOther, true},
      {"an answer too large", "POST", peer.Url() + "/large", 0, Failure::kOther, true},
      {"cut in the headers", "DELETE", peer.Url() + "/cut-in-headers", 0, Failure::kReset, true},
  };
  for (const auto& c : cases) {
    http::Client client;
    http::Request request;
    request.method = c.method;
    request.url = c.url;
    request.body = R"({"ArtikelNr":"1"})";
    request.has_body = c.method != "DELETE";
    request.timeout_ms = c.timeout_ms;
    request.max_body = 10;
    auto [response, err] = client.Do(request);
    ASSERT_TRUE(err) << c.label;
    EXPECT_STREQ(Name(response.failure), Name(c.failure)) << c.label << ": " << err.Text();
    EXPECT_EQ(response.sent, c.sent) << c.label << ": " << err.Text();
    EXPECT_EQ(err.unanswered(), c.sent) << c.label << ": " << err.Text();
    EXPECT_EQ(response.tries, 1) << c.label;
    EXPECT_EQ(response.status, 0) << c.label;
  }
  // The peer saw each request that went out once, and nothing of the others.
  EXPECT_EQ(peer.Requests(),
            (std::vector<std::string>{"POST /closed", "PUT /reset", "POST /stall", "POST /weird",
                                      "POST /large", "DELETE /cut-in-headers"}));
}

TEST(UnansweredWrites, ARefusedConnectionCountsAsBrokenOnceTheRequestHadGoneOut) {
  // libcurl's own resend on a new connection that is refused: the request went out on the
  // connection before, so the transfer broke after sending. Other kinds keep their class.
  const struct {
    CURLcode code;
    Failure not_sent;
    Failure sent;
  } cases[] = {
      {CURLE_COULDNT_CONNECT, Failure::kRefused, Failure::kReset},
      {CURLE_SSL_CONNECT_ERROR, Failure::kRefused, Failure::kReset},
      {CURLE_COULDNT_RESOLVE_HOST, Failure::kRefused, Failure::kReset},
      {CURLE_GOT_NOTHING, Failure::kReset, Failure::kReset},
      {CURLE_SEND_FAIL_REWIND, Failure::kReset, Failure::kReset},
      {CURLE_OPERATION_TIMEDOUT, Failure::kTimeout, Failure::kTimeout},
      {CURLE_WEIRD_SERVER_REPLY, Failure::kOther, Failure::kOther},
      {CURLE_HTTP2_STREAM, Failure::kOther, Failure::kOther},
      {CURLE_ABORTED_BY_CALLBACK, Failure::kOther, Failure::kOther},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(Name(http::ClassifyTransfer(c.code, false)), Name(c.not_sent)) << c.code;
    EXPECT_STREQ(Name(http::ClassifyTransfer(c.code, true)), Name(c.sent)) << c.code;
  }
}

}  // namespace
}  // namespace orvandel
