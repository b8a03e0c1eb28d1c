/*
 * Replaces httplib's default socket options with SO_REUSEADDR alone, so the port is not shared.
 */
#include "sim/common/exclusive_port.h"

#include <sys/socket.h>

namespace orvandel::sim {

void KeepPortExclusive(httplib::Server& server) {
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
}

}  // namespace orvandel::sim
