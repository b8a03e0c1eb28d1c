/*
 * Runs a small scripted TCP server on loopback: one thread accepts connections, and each
 * connection gets a worker that reads one request, records it and hands the socket to the script.
 * Workers and callers share open_fds_, workers_ and requests_ under mutex_, while stopping_ ends
 * sends and pauses. Stop depends on its order: flag, wake-up, accept thread, then open sockets and
 * workers.
 */
#include "raw_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace orvandel::testing {

bool RawPeer::Connection::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    if (peer_.stopping_) return false;
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a vanished reader
    // into an error return instead of a SIGPIPE that would end the test process.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool RawPeer::Connection::Pause(int ms) {
  std::unique_lock lock(peer_.mutex_);
  return !peer_.wake_.wait_for(lock, std::chrono::milliseconds(ms),
                               [this] { return peer_.stopping_.load(); });
}

void RawPeer::Connection::Reset() {
  // Nothing goes out yet: linger on with zero seconds makes the later close in Serve drop unsent
  // data and send the RST.
  const linger hard{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
}

RawPeer::RawPeer(Script script) : script_(std::move(script)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // sin_port stays 0, so bind picks a free port and getsockname reads it back for Url.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listen_fd_, 64) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::abort();
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { Accept(); });
}

RawPeer::~RawPeer() { Stop(); }

std::string RawPeer::Url(std::string_view host) const {
  return "http://" + std::string(host) + ":" + std::to_string(port_);
}

std::vector<std::string> RawPeer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::string RawPeer::Head(std::string_view status, std::string_view headers) {
  // Each connection serves one request; saying so keeps clients from sending the next one
  // on it (which the close would answer with a reset).
  return "HTTP/1.1 " + std::string(status) + "\r\n" + std::string(headers) +
         "Connection: close\r\n\r\n";
}

void RawPeer::Stop() {
  if (stopping_.exchange(true)) return;
  wake_.notify_all();
  ::shutdown(listen_fd_, SHUT_RDWR);
  // Once the accept thread has ended, nobody can add a worker, so the list taken below is
  // complete.
  acceptor_.join();
  ::close(listen_fd_);
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    // Shutdown wakes a worker blocked in recv or send but leaves the descriptor open, since
    // closing it is that worker's job.
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    // Joined outside the lock, because Serve takes mutex_ before it ends and would otherwise
    // deadlock with Stop.
    workers.swap(workers_);
  }
  for (auto& w : workers) w.join();
}

void RawPeer::Accept() {
  for (;;) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    std::lock_guard lock(mutex_);
    if (stopping_) {
      ::close(fd);
      return;
    }
    open_fds_.push_back(fd);
    workers_.emplace_back([this, fd] { Serve(fd); });
  }
}

void RawPeer::Serve(int fd) {
  // One request per connection: read the head (and a body of the announced length), answer,
  // close. Clients open a new connection for the next request.
  std::string received;
  char buffer[4096];
  std::size_t head_end = std::string::npos;
  while (head_end == std::string::npos) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    received.append(buffer, static_cast<std::size_t>(n));
    head_end = received.find("\r\n\r\n");
  }
  if (head_end != std::string::npos) {
    std::string lower = received.substr(0, head_end);
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    const auto at = lower.find("content-length:");
    // 15 is the length of "content-length:". With head_end 80 and a length of 17, reading goes on
    // up to 80 + 4 + 17 = 101 bytes.
    const std::size_t body =
        at == std::string::npos ? 0 : std::strtoul(lower.c_str() + at + 15, nullptr, 10);
    while (received.size() < head_end + 4 + body) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string line = received.substr(0, received.find("\r\n"));
    const auto first = line.find(' ');
    const auto second = line.find(' ', first + 1);
    const std::string method = line.substr(0, first);
    // For "POST /closed HTTP/1.1" the blanks are at 4 and 12, so the path is the 7 characters from
    // 5.
    const std::string path = line.substr(first + 1, second - first - 1);
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(method + " " + path);
    }
    Connection connection(fd, *this);
    // Workers share this one script, so it can run on several threads at once.
    script_(connection, method, path);
  }
  std::lock_guard lock(mutex_);
  // Removed and closed under one lock: after close the number can be reused, and Stop must not
  // shut down a stranger's socket.
  open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
  ::close(fd);
}

}  // namespace orvandel::testing
