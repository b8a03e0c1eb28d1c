/*
 * Drives a request hop by hop through the caller's send callback, rewriting one Hop between calls
 * from the status and location that came back, until an answer, a failure or the limit ends the
 * loop.
 */
#include "net/redirect.h"

#include <algorithm>
#include <chrono>

#include "net/http.h"

namespace orvandel::http {

namespace {

bool SameOrigin(const std::string& from, const std::string& to) {
  const std::string origin = Origin(from);
  // An unreadable address has an empty origin; without the first test two such addresses would
  // count as the same.
  return !origin.empty() && origin == Origin(to);
}

}  // namespace

bool IsRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

Followed FollowRedirects(const Hop& first, int max_redirects,
                         const std::function<HopAnswer(const Hop&)>& send) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(first.timeout_ms);
  Hop hop = first;
  for (int followed = 0;; ++followed) {
    if (first.timeout_ms > 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      // Once the time is used up, 0 or less would be left, and 0 means no limit.
      hop.timeout_ms = std::max<long>(1, static_cast<long>(left));
    }
    HopAnswer answer = send(hop);
    if (!answer.answered) return Followed::kFailed;
    if (!IsRedirect(answer.status) || answer.location.empty()) return Followed::kAnswer;
    // With a limit of 10, send runs up to eleven times; the eleventh redirect ends here.
    if (followed == max_redirects) return Followed::kTooManyRedirects;
    const bool same_origin = SameOrigin(hop.url, answer.location);
    if (answer.status == 307 || answer.status == 308) {
      if (hop.has_body && !same_origin) return Followed::kAnswer;
    } else {
      if (hop.method != "HEAD") hop.method = "GET";
      // Lasts for later hops: a 303 followed by a 307 to another host goes on, as no body is left
      // to protect.
      hop.has_body = false;
    }
    // Never turns true again, even when a later hop returns to the first origin.
    hop.keeps_headers = hop.keeps_headers && same_origin;
    hop.url = std::move(answer.location);
  }
}

}  // namespace orvandel::http
