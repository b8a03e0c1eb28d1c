// A peer on 127.0.0.1 that answers with raw bytes, for the faults a well-behaved HTTP server
// cannot show: a connection reset in the middle of a body, headers sent byte by byte, a
// connection closed half-way through the headers.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orvandel::testing {

class RawPeer {
 public:
  /// One accepted connection as a script sees it.
  class Connection {
   public:
    Connection(int fd, RawPeer& peer) : fd_(fd), peer_(peer) {}
    /// Sends all bytes; false once the other side is gone or the peer stops.
    bool Send(std::string_view bytes);
    /// Waits; false when the peer stops meanwhile.
    bool Pause(int ms);
    /// Ends the connection with a TCP reset instead of an orderly close.
    void Reset();

   private:
    friend class RawPeer;
    int fd_;
    RawPeer& peer_;
  };

  /// Answers one request, given its method and path (the head and body are already read).
  using Script =
      std::function<void(Connection&, const std::string& method, const std::string& path)>;

  explicit RawPeer(Script script);
  ~RawPeer();
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  int Port() const { return port_; }
  /// "http://<host>:PORT"; curl resolves every *.localhost name to loopback itself.
  std::string Url(std::string_view host = "127.0.0.1") const;
  /// Requests answered so far ("GET /x"), in the order they came.
  std::vector<std::string> Requests() const;
  /// Stops accepting, ends open connections and waits for the scripts. Safe to call twice.
  void Stop();

  /// The head of an answer with the given status line and headers (each ended by CRLF),
  /// "Connection: close" and the blank line.
  static std::string Head(std::string_view status, std::string_view headers);

 private:
  void Accept();
  void Serve(int fd);

  Script script_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<int> open_fds_;
  std::vector<std::thread> workers_;
  std::vector<std::string> requests_;
  std::thread acceptor_;
};

}  // namespace orvandel::testing
