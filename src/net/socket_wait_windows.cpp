/*
 * Polls the socket through WSAPoll without blocking; a failed call reads as no input.
 */
#include <winsock2.h>

#include "net/socket_wait.h"

namespace orvandel::http {

bool InputWaiting(curl_socket_t socket) {
  WSAPOLLFD p{};
  p.fd = socket;
  p.events = POLLRDNORM;
  return WSAPoll(&p, 1, 0) > 0 && (p.revents & (POLLRDNORM | POLLHUP | POLLERR)) != 0;
}

}  // namespace orvandel::http
