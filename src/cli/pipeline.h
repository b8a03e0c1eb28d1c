// The batch pipeline every command on a list of articles runs: the numbers come from a source
// a few at a time, are found among the shop's suggestions and their pages read piece by piece
// in the menus' shop session, while a second thread hands each piece read to the command
// (the ERP writes one piece while the shop reads the next). Ctrl+C ends the reading; what
// was not read is reported as not done. Internal to the command line library.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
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

/// After Ctrl+C: how long the requests in flight still get, and then each logout (the shop's,
/// the ERP's); a run so ends within half a minute.
inline constexpr std::chrono::seconds kInFlightTime{18};
inline constexpr std::chrono::seconds kLogoutTime{5};

/// Where the numbers of a run come from: a list given beforehand, or pages asked for one
/// after the other. Asked from the reading side only.
class NumberSource {
 public:
  virtual ~NumberSource() = default;
  /// The next numbers, at most `most` of them; none once every number was given. An error
  /// ends the reading: its text is the reason of the numbers it held back (see Held).
  virtual Result<std::vector<batch::Wanted>> Next(std::size_t most) = 0;
  /// The numbers known but not yet given, known without asking anyone: after Ctrl+C or a
  /// failure each is reported as not done.
  virtual std::vector<std::string> Held() { return {}; }
  /// How many numbers there are in all, when that is known before the first is read.
  virtual std::optional<std::size_t> Count() const { return std::nullopt; }
};

/// The numbers of a list given beforehand, in order.
class ListSource : public NumberSource {
 public:
  explicit ListSource(const std::vector<batch::Wanted>& wanted) : wanted_(wanted) {}
  Result<std::vector<batch::Wanted>> Next(std::size_t most) override;
  std::vector<std::string> Held() override;
  std::optional<std::size_t> Count() const override { return wanted_.size(); }

 private:
  const std::vector<batch::Wanted>& wanted_;
  std::size_t at_ = 0;
};

/// A part of the articles asked for as read from the shop: the articles with the number
/// each was asked for by, and the results of those that could not be read.
struct Piece {
  std::vector<alltron::ArtikelAlltron> articles;
  std::vector<std::string> given;
  std::vector<batch::ArticleResult> results;  ///< not found, page not read or incomplete
  std::size_t not_done = 0;                   ///< of the results: not done after Ctrl+C
  bool logged_in = false;                     ///< read in a logged-in shop session
};

/// The piece's articles, not done after Ctrl+C, as failed results.
void NotDone(Piece& piece);

/// What a command does with the articles read: start runs after the shop login and before
/// the first page (a message from it, the ERP login's failure, ends the run unread);
/// consume gets the pieces in turn on a second thread while the next ones are read.
struct Work {
  std::function<std::string()> start;
  std::function<void(Piece&)> consume;
};

/// How the articles are read.
struct Reading {
  /// The cart's lines follow the numbers of the source.
  bool cart = false;
  /// Only complete articles are handed on (they are to be written); the others fail.
  bool complete_only = true;
};

/// Reads the articles of the source (and the cart's) piece by piece in the shop session of
/// the menus: the verified login, the pages, the logout. Each number taken from the source
/// or the cart is added to order. kUnreachable, with the reason on standard error, when the
/// shop or the ERP could not be used; a search that failed halfway leaves the numbers not
/// yet searched failed with its reason. After Ctrl+C no further piece is read, the requests
/// in flight get kInFlightTime and the shop's logout kLogoutTime, and every article the
/// command did not get to fails as not done: kInterrupted when any did. An exception on
/// either side ends the reading with its line and kSomeFailed; the queue is closed on every
/// way out. When the system gives no second thread, the pieces are written on this one.
int ReadPieces(const Environment& env, Printer& printer, NumberSource& numbers,
               const Reading& reading, const Work& work, std::vector<std::string>& order);

}  // namespace orvandel::cli
