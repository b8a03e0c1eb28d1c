// The batch every command on a list of articles runs, as a few small stages joined by
// bounded channels: the numbers (a source, then the cart), the search (number to page
// address through the shop's suggestions), the page reading (at most five pages in flight,
// the next starting the moment one ends), the ERP writing (one article at a time, on the
// calling thread) and the ordered output. One ledger enters every number taken once and
// hands its one final row on in the order the numbers were taken; the run ends only when
// every number has it. Ctrl+C, a failed source and an exception in any stage end the run
// through the same path: each stage stops taking work, and the ledger gives every number
// no stage finished its row with the reason. Internal to the command line library.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "alltron/alltron.h"
#include "base/error.h"
#include "cli/cli.h"
#include "cli/output.h"
#include "workflows/batch.h"

namespace orvandel::cli {

/// The result of each article not yet at work when Ctrl+C came.
inline constexpr std::string_view kNotDone = "abgebrochen mit Ctrl+C, nicht bearbeitet";

/// After Ctrl+C: how long a write in flight still gets, and then each logout (the shop's,
/// the ERP's); a run so ends within half a minute. A read is ended at once.
inline constexpr std::chrono::seconds kInFlightTime{18};
inline constexpr std::chrono::seconds kLogoutTime{5};

/// A bounded hand-over between two stages: Push waits while it is full, Pop while it is
/// empty. Close lets the items in it still be taken; Cancel drops them (the ledger gives
/// their numbers their rows) and wakes every waiting side.
template <typename T>
class Channel {
 public:
  explicit Channel(std::size_t capacity) : capacity_(capacity) {}
  /// False, the item dropped, once the channel is closed or cancelled.
  bool Push(T item) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] { return closed_ || items_.size() < capacity_; });
    if (closed_) return false;
    items_.push_back(std::move(item));
    ready_.notify_one();
    return true;
  }
  /// The next item; none once the channel is closed and empty, or cancelled.
  std::optional<T> Pop() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return closed_ || !items_.empty(); });
    if (items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    room_.notify_one();
    return item;
  }
  void Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    ready_.notify_all();
    room_.notify_all();
  }
  void Cancel() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    items_.clear();
    ready_.notify_all();
    room_.notify_all();
  }

 private:
  const std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::deque<T> items_;
  bool closed_ = false;
};

/// The one record of which number has had its row. Enter gives each number taken its place;
/// Final sets its row once; the rows go to the sink in the order entered, each as soon as it
/// and every row before it are final. Only a window of places is kept: Enter waits while
/// too many rows before are not final yet, so memory stays the same however long the run.
/// Thread-safe; the sink runs under the ledger's lock, one row at a time.
class Ledger {
 public:
  using Sink = std::function<void(batch::ArticleResult&&)>;
  explicit Ledger(Sink sink, std::size_t window = kWindow)
      : sink_(std::move(sink)), window_(window) {}

  /// The place of the number taken; waits while the window is full (not after Close).
  std::size_t Enter(const std::string& number);
  /// The final row of the place (its number set from the place); a second one is ignored.
  void Final(std::size_t place, batch::ArticleResult row);
  /// Every place without a row gets one, failed with the reason; Enter no longer waits.
  void Close(const std::string& reason);
  /// Enter no longer waits: the run stops, and the places before may never be final.
  void Unblock();
  /// Places entered, and those whose row went to the sink.
  std::size_t entered() const;
  std::size_t emitted() const;

  static constexpr std::size_t kWindow = 256;

 private:
  void Emit();  // with the lock held

  Sink sink_;
  const std::size_t window_;
  mutable std::mutex mutex_;
  std::condition_variable room_;
  struct Place {
    std::string number;
    std::optional<batch::ArticleResult> row;
  };
  std::deque<Place> open_;  // from the first place not yet emitted
  std::size_t first_ = 0;   // the place of open_.front()
  bool closed_ = false;
  bool unblocked_ = false;
};

/// Where the numbers of a run come from: a list given beforehand, or the ERP's articles.
/// Asked from the numbers stage only.
class NumberSource {
 public:
  virtual ~NumberSource() = default;
  /// The next numbers, at most `most` of them; none once every number was given. An error
  /// ends the source: its text is the reason of the numbers it held back (see Held).
  virtual Result<std::vector<batch::Wanted>> Next(std::size_t most) = 0;
  /// The numbers known but not yet given, known without asking anyone: after Ctrl+C or a
  /// failure each gets its row as not done.
  virtual std::vector<batch::Wanted> Held() { return {}; }
  /// How many numbers there are in all, when that is known before the first is read.
  virtual std::optional<std::size_t> Count() const { return std::nullopt; }
};

/// The numbers of a list given beforehand, in order.
class ListSource : public NumberSource {
 public:
  explicit ListSource(std::vector<batch::Wanted>& wanted) : wanted_(wanted) {}
  Result<std::vector<batch::Wanted>> Next(std::size_t most) override;
  std::vector<batch::Wanted> Held() override;
  std::optional<std::size_t> Count() const override { return wanted_.size(); }
  /// The numbers of the list; a cart line with one of them is added to it (before any is
  /// given).
  std::vector<batch::Wanted>& wanted() { return wanted_; }

 private:
  std::vector<batch::Wanted>& wanted_;
  std::size_t at_ = 0;
};

/// An article read from its page, on its way to the ERP: its place in the ledger, the number
/// it was asked for by and the number the ERP holds it by (empty: the same).
struct ReadArticle {
  std::size_t place = 0;
  std::string given;
  std::string held;
  alltron::ArtikelAlltron article;
  bool logged_in = false;  ///< read in a logged-in shop session (a guest sees no purchase price)
};

/// What a command does with the articles read: start runs after the shop login and before
/// the first number is taken (a message from it, the ERP login's failure, ends the run
/// unread); write gets the articles one at a time, on the calling thread, and gives the
/// article's row, or none when Ctrl+C kept it from being done.
struct Work {
  std::function<std::string()> start;
  std::function<std::optional<batch::ArticleResult>(ReadArticle&)> write;
};

/// How the articles are read.
struct Reading {
  /// The cart's lines follow the numbers of the source; one that is among the source's
  /// numbers (a list's) adds its quantity to that number's instead.
  bool cart = false;
  /// Only complete articles are handed on (they are to be written); the others fail.
  bool complete_only = true;
  /// A number the shop does not know is one of the ERP's own ("nicht im Shop").
  bool erp_numbers = false;
};

/// Watches for Ctrl+C from its start to its end: once it comes, no request starts, a read
/// in flight is ended at once and a write in flight gets kInFlightTime. Writing says when
/// a write may be in flight.
class CtrlCWatch {
 public:
  CtrlCWatch();
  ~CtrlCWatch();
  CtrlCWatch(const CtrlCWatch&) = delete;
  CtrlCWatch& operator=(const CtrlCWatch&) = delete;
  /// The work is done: from now on the logouts have their time (kLogoutTime after Ctrl+C),
  /// and the watch ends no transfer any more.
  static void WorkEnded();
  /// While one lives, the ERP's requests may be writes.
  class Writing {
   public:
    Writing();
    ~Writing();
    Writing(const Writing&) = delete;
    Writing& operator=(const Writing&) = delete;
  };

 private:
  struct State;
  State* state_;
};

namespace testing {
/// The stages that take their items one at a time on threads of their own.
enum class Stage { kSearch, kPages, kCollect };
/// For tests only: called by those stages before each item they take, on their thread; it
/// may throw, as a stage's own fault would. Set before a run and cleared after it (empty:
/// nothing is called).
void OnStageItem(std::function<void(Stage)> hook);
}  // namespace testing

/// Runs the batch on the numbers of the source (and the cart's) in the shop session of the
/// menus: the verified login, the stages, the logout. Every number taken gets its one row
/// through the ledger's sink, in the order taken. kUnreachable, with the reason on standard
/// error, when the shop or the ERP could not be used (a search that failed leaves the
/// numbers still to be searched failed with its reason); after Ctrl+C kInterrupted; an
/// exception in a stage ends the run with its line and kSomeFailed.
int RunBatch(const Environment& env, Printer& printer, NumberSource& numbers,
             const Reading& reading, const Work& work, Ledger& ledger);

}  // namespace orvandel::cli
