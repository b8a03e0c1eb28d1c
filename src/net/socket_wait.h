// Whether the peer has sent anything on an idle kept connection. Between two HTTP/1.1
// exchanges a server sends nothing unasked, so bytes waiting (a TLS close alert) or the end of
// the stream mean that it is closing the connection.
#pragma once

#include <curl/curl.h>

namespace orvandel::http {

/// True when bytes or the end of the stream wait on the socket; returns at once.
bool InputWaiting(curl_socket_t socket);

}  // namespace orvandel::http
