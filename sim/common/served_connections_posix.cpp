#include "sim/common/served_connections.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace orvandel::sim {

namespace {

int PortOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  }
  if (address.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  }
  return -1;
}

}  // namespace

void EndServedConnections(int port) {
  // The open descriptors of the process, as the system lists them.
  std::vector<int> fds;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const std::string name = entry.path().filename().string();
    int fd = -1;
    const auto [end, problem] = std::from_chars(name.data(), name.data() + name.size(), fd);
    if (problem == std::errc() && end == name.data() + name.size()) fds.push_back(fd);
  }
  for (const int fd : fds) {
    // The checks and the shutdown go through a copy of the descriptor: should its owner close
    // it meanwhile and the number be reused, the copy still names the socket that was checked.
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) continue;
    sockaddr_storage local{};
    socklen_t local_size = sizeof local;
    sockaddr_storage peer{};
    socklen_t peer_size = sizeof peer;
    if (getsockname(copy, reinterpret_cast<sockaddr*>(&local), &local_size) == 0 &&
        PortOf(local) == port &&
        getpeername(copy, reinterpret_cast<sockaddr*>(&peer), &peer_size) == 0) {
      shutdown(copy, SHUT_RDWR);
    }
    close(copy);
  }
}

}  // namespace orvandel::sim
