// The one way redirects are followed, by the HTTP client and by the shop session alike. What a
// request carries besides its address goes only to the origin it was meant for: once a hop
// leaves that scheme, host and port (https to http included), the caller's headers (such as a
// session) stay behind, and a body is never sent to another origin.
#pragma once

#include <functional>
#include <string>

namespace orvandel::http {

/// One hop of a request: what it sends and how long it may take.
struct Hop {
  std::string method;
  std::string url;
  bool has_body = false;      ///< the request's body goes along
  bool keeps_headers = true;  ///< the caller's headers go along (false once a hop left the origin)
  long timeout_ms = 0;        ///< what is left of the request's time limit; 0: no limit
};

/// What one hop got back.
struct HopAnswer {
  bool answered = false;  ///< false: the hop failed without an answer
  long status = 0;
  std::string location;  ///< the absolute address a redirect points to; empty when none
};

/// How a request with its redirects ended: with the last hop's answer, with a hop that got
/// none, or at a redirect beyond the limit (whose answer is the last hop's).
enum class Followed { kAnswer, kFailed, kTooManyRedirects };

/// True for the statuses that redirect: 301, 302, 303, 307 and 308.
bool IsRedirect(long status);

/// Sends first through send and follows the redirects it gets, at most max_redirects of them.
/// 301, 302 and 303 continue as GET without a body (HEAD stays HEAD); 307 and 308 keep method
/// and body, and a request with a body is not sent on to another origin (the redirect is then
/// the answer). Each hop gets what is left of the time limit, at least 1 ms.
Followed FollowRedirects(const Hop& first, int max_redirects,
                         const std::function<HopAnswer(const Hop&)>& send);

}  // namespace orvandel::http
