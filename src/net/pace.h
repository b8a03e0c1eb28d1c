// The pace a host sets: a shop (or the service in front of it) that answers 429 Too Many
// Requests, or 503 with Retry-After, asks for a pause. The pause holds back every request of
// the process to that host, not only the one that was refused. After it, requests of the
// refused kind (the first segment of the path: the shop's article pages, its searches, ...)
// start at most as often in any one second as a little less than the host took of them in
// the second before the refusal, a limit that grows slowly until the host refuses again (or
// it has doubled, and is lifted); and fewer requests go in flight for a while (the window
// halves at each pause and grows back by one for every window's worth of answers taken).
// State per host ("name:port"), shared by the shop session and the HTTP client, so that
// pages, searches and forms keep one pace.
#pragma once

#include <chrono>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvandel::pace {

/// The longest pause waited out: a host that asks for a longer one refuses the requests
/// until then, and they fail at once.
inline constexpr std::chrono::seconds kMaxWait{120};
/// The pauses of one request add up to at most this much; then it fails.
inline constexpr std::chrono::seconds kMaxTotalWait{300};
/// Refusals one request takes before it fails (bounds a host that says "Retry-After: 0").
inline constexpr int kMaxRefusals = 10;
/// Pauses from this long on are told (OnLongWait); shorter ones go unnoticed.
inline constexpr std::chrono::seconds kNoticeableWait{2};

/// The pause a Retry-After value asks for at now: whole seconds ("30") or an HTTP date
/// ("Wed, 21 Oct 2015 07:28:00 GMT", a date in the past being no pause); nothing for an
/// empty value or one that is neither.
std::optional<std::chrono::seconds> ParseRetryAfter(std::string_view value, std::time_t now);

/// True for an answer that asks the client to slow down: 429 always, 503 with a Retry-After
/// that can be read.
bool IsRefusal(long status, std::string_view retry_after);

/// How a request goes on after an answer (see Judge).
enum class Verdict {
  kTaken,   ///< not a refusal: the answer is the request's
  kAgain,   ///< a refusal: wait (AwaitTurn) and send the request again
  kGiveUp,  ///< a refusal after too many: the refusal is the answer
};

/// The refusals one request has met so far.
struct Tries {
  int refusals = 0;
  std::chrono::milliseconds waited{0};
};

/// Takes the answer of a request to the host into the host's pace and says how the request
/// goes on. A refusal holds the host back for the pause asked (429 without Retry-After: a
/// pause growing with each refusal in a row, 1 s, 2 s, 4 s, ... up to kMaxWait) and halves
/// its window; an answer taken ends a run of refusals and widens the window. A 429 is sent
/// again whatever the method: the host did not carry the request out. A write refused with
/// 503 is not (the host may have begun it); the host is held back all the same.
/// path is the request's (its first segment names its kind).
Verdict Judge(const std::string& host, std::string_view method, long status,
              std::string_view retry_after, Tries& tries, std::string_view path = {});

/// What ends a wait of AwaitTurn early.
enum class Ending {
  kAtCtrlC,        ///< Ctrl+C (base/interrupt.h), or the end of all transfers
  kAtTransferEnd,  ///< only the end of all transfers (http::EndTransfersAt)
};

/// Whether the host holds requests back, and for how long: waits until the host's pause is
/// over, and then until fewer requests of the path's kind started in the last second than
/// the limit set at the host's last refusal allows. False, at once, when the pause is longer than
/// kMaxWait (the host refuses the request until then), and as soon as the ending comes: the request
/// is not to be sent then.
bool AwaitTurn(const std::string& host, Ending ending = Ending::kAtCtrlC,
               std::string_view path = {});

/// How a wait of AwaitTurn ended when it returned false.
enum class Cut {
  kNone,
  kTooLong,      ///< the host asked for more than kMaxWait
  kInterrupted,  ///< Ctrl+C, or the end of all transfers
};
/// Why the last AwaitTurn of this thread returned false.
Cut LastCut();

/// How many requests may go to the host at once now, from 1 to most.
int Window(const std::string& host, int most);

/// The status of the host's last refusal (429 or 503), 0 when it never refused.
long LastRefusal(const std::string& host);

/// Sets what is told when a pause of kNoticeableWait or longer begins, once per pause (the
/// menu's yellow line); called on the thread whose request was refused. Empty: nothing.
void OnLongWait(std::function<void(std::chrono::seconds)> notice);

/// Hooks for tests only.
namespace testing {
/// Forgets the pace of every host.
void Reset();
/// How long the host still holds requests back (zero when it does not).
std::chrono::milliseconds HeldFor(const std::string& host);
}  // namespace testing

}  // namespace orvandel::pace
