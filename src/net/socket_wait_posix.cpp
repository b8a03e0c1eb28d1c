/*
 * Polls the socket with a zero timeout; a failed poll reads as no input.
 */
#include <poll.h>

#include "net/socket_wait.h"

namespace orvandel::http {

bool InputWaiting(curl_socket_t socket) {
  pollfd p{socket, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

}  // namespace orvandel::http
