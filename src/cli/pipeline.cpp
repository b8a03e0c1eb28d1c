#include "cli/pipeline.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <iterator>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>

#include "alltron/shop_run.h"
#include "base/interrupt.h"
#include "base/text.h"
#include "configurator/record.h"
#include "net/http.h"
#include "workflows/article_import.h"

namespace orvandel::cli {

namespace {

using batch::ArticleResult;

/// Articles per piece: one round of pages, as many as the shop reads at once. The ERP works
/// on one piece while the shop reads the next; the first piece is all the ERP waits for
/// before it starts, and the last one all it still has to do once the pages are read.
constexpr std::size_t kPieceSize = static_cast<std::size_t>(alltron::kShopParallelism);

/// The pieces on their way from the shop's reading to the ERP's writing. Only a few wait,
/// so that memory stays the same however long the list is.
class PieceQueue {
 public:
  void Push(Piece piece) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] { return queue_.size() < kWaiting; });
    queue_.push_back(std::move(piece));
    ready_.notify_one();
  }
  void Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    ready_.notify_all();
  }
  /// The next piece; none once the queue is closed and empty.
  std::optional<Piece> Pop() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return closed_ || !queue_.empty(); });
    if (queue_.empty()) return std::nullopt;
    Piece piece = std::move(queue_.front());
    queue_.pop_front();
    room_.notify_one();
    return piece;
  }

 private:
  static constexpr std::size_t kWaiting = 4;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::deque<Piece> queue_;
  bool closed_ = false;
};

// The number a page was asked for by, else the one read from it.
std::string NumberOf(const alltron::PageFailure& failure,
                     const std::vector<alltron::FullQueryUrls>& entries) {
  for (const auto& e : entries) {
    if (e.Link == failure.link && !e.Artikelnr.empty()) return e.Artikelnr;
  }
  return std::string(text::TrimSpace(failure.artikelnr));
}

// Reads the pages of the entries. A page without an article fails with the reason; so does,
// when the articles are to be written (complete_only), an article that must not be written.
// The fields each page showed are counted on the printer; an article whose page shows
// another number than the one asked for fails.
Piece ReadPiece(const alltron::ShopLogin& login, const std::vector<alltron::FullQueryUrls>& entries,
                std::vector<ArticleResult> not_found, bool complete_only, Printer& printer) {
  Piece piece;
  piece.results = std::move(not_found);
  piece.logged_in = login.logged_in;
  if (entries.empty()) return piece;
  alltron::ArticlePages pages = alltron::ReadArticlePages(login.session, entries);
  alltron::SeenAsGuest(pages, login.logged_in);
  printer.CountPages(pages);
  pages = alltron::KeepAskedFor(std::move(pages), entries);
  if (complete_only) pages = alltron::KeepComplete(std::move(pages), login.logged_in);
  for (const auto& f : pages.failures)
    piece.results.push_back(batch::Failed(NumberOf(f, entries), f.reason));
  // The pages end in any order; the articles go back into the order asked for.
  for (const auto& e : entries) {
    for (std::size_t i = 0; i < pages.articles.size(); ++i) {
      if (pages.links[i].empty() || pages.links[i] != e.Link) continue;
      piece.articles.push_back(std::move(pages.articles[i]));
      piece.given.push_back(e.Artikelnr.empty()
                                ? std::string(text::TrimSpace(piece.articles.back().Artikelnr))
                                : e.Artikelnr);
      pages.links[i].clear();
    }
  }
  return piece;
}

/// How often a run looks for Ctrl+C.
constexpr auto kWatchEvery = std::chrono::milliseconds(100);

/// Starts the work on a thread of its own; false, the thread left empty, when the system
/// gives none (the caller then does without).
template <typename F>
bool StartThread(std::jthread& thread, F&& work) {
  try {
    thread = std::jthread(std::forward<F>(work));
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

/// Closes the queue when the reading ends, whichever way.
struct QueueCloser {
  PieceQueue& queue;
  ~QueueCloser() { queue.Close(); }
};

/// The numbers, each failed with the reason, as a piece of their own.
Piece FailedPiece(const std::vector<std::string>& numbers, const std::string& reason) {
  Piece piece;
  for (const auto& number : numbers) piece.results.push_back(batch::Failed(number, reason));
  return piece;
}

}  // namespace

Result<std::vector<batch::Wanted>> ListSource::Next(std::size_t most) {
  const std::size_t count = std::min(most, wanted_.size() - at_);
  const auto from = wanted_.begin() + static_cast<std::ptrdiff_t>(at_);
  at_ += count;
  return {std::vector<batch::Wanted>(from, from + static_cast<std::ptrdiff_t>(count)), Error()};
}

std::vector<std::string> ListSource::Held() {
  std::vector<std::string> rest;
  for (; at_ < wanted_.size(); ++at_) rest.push_back(wanted_[at_].number);
  return rest;
}

void NotDone(Piece& piece) {
  for (const auto& number : piece.given) {
    piece.results.push_back(batch::Failed(number, std::string(kNotDone)));
  }
  piece.not_done += piece.given.size();
  piece.articles.clear();
  piece.given.clear();
}

int ReadPieces(const Environment& env, Printer& printer, NumberSource& numbers,
               const Reading& reading, const Work& work, std::vector<std::string>& order) {
  if (interrupt::Requested()) {
    // Ctrl+C came before the first request (while the list was typed): no session is
    // opened, and every number is not done.
    std::vector<std::string> rest = numbers.Held();
    order.insert(order.end(), rest.begin(), rest.end());
    Piece piece = FailedPiece(rest, std::string(kNotDone));
    piece.not_done = rest.size();
    work.consume(piece);
    return kInterrupted;
  }
  const std::string& base = env.shop_base_url;
  std::string problem;
  bool internal = false;  // the problem is none of the shop's or the ERP's
  std::atomic<bool> skipped{false};
  // After the first Ctrl+C the requests in flight, the shop's and the ERP's, get a bounded
  // time; none starts after it.
  std::jthread watcher;
  (void)StartThread(watcher, [](const std::stop_token& stop) {
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    while (!interrupt::Requested()) {
      if (never.wait_for(lock, stop, kWatchEvery, [] { return false; })) return;
      if (stop.stop_requested()) return;
    }
    http::EndTransfersAt(std::chrono::steady_clock::now() + kInFlightTime);
  });
  const Error login_err = alltron::RunShopSessionOrError(
      base, configurator::GetAlltronUser(), configurator::GetAlltronPassword(),
      alltron::ShopLogout::kYes, [&](const alltron::ShopLogin& login) {
        if (work.start) problem = work.start();
        if (!problem.empty()) return;
        std::vector<alltron::FullQueryUrls> cart;
        if (reading.cart) {
          cart = alltron::SuggestionUrls(base, workflows::CartRecords(base, login));
        }
        // Without a count beforehand the bar's total grows with the numbers taken.
        const std::optional<std::size_t> count = numbers.Count();
        std::size_t taken = 0;
        printer.Total(count.value_or(0) + cart.size());
        // The suggestion clients keep their connections to the shop for the whole list, and
        // close them with the session.
        searchsuggestion::Clients suggestion_clients;
        PieceQueue queue;
        const auto consume = [&](Piece& piece) {
          if (interrupt::Requested() && !piece.given.empty()) NotDone(piece);
          work.consume(piece);
          if (piece.not_done > 0) skipped = true;
        };
        std::string broken;  // what ended the writing thread's work, read after it ended
        std::jthread consumer;
        (void)StartThread(consumer, [&](const std::stop_token&) {
          while (auto piece = queue.Pop()) {
            if (!broken.empty()) continue;
            try {
              consume(*piece);
            } catch (const std::exception& e) {
              broken = e.what();
            }
          }
        });
        // Every way out of the reading closes the queue, so that the writing thread ends.
        const QueueCloser closer{queue};
        // Without a thread of its own each piece is written as soon as it is read.
        const auto hand_on = [&](Piece piece) {
          if (consumer.joinable()) {
            queue.Push(std::move(piece));
          } else {
            consume(piece);
          }
        };
        // The numbers, failed with the reason.
        const auto fail = [&](const std::vector<std::string>& rest, const std::string& reason) {
          Piece piece = FailedPiece(rest, reason);
          if (reason == kNotDone) {
            piece.not_done = rest.size();
            if (!rest.empty()) skipped = true;
          }
          hand_on(std::move(piece));
        };
        // The source's numbers (held back, not yet given) join the order as taken; the cart's
        // follow them.
        const auto held = [&] {
          std::vector<std::string> rest = numbers.Held();
          order.insert(order.end(), rest.begin(), rest.end());
          return rest;
        };
        bool cart_ordered = false;
        const auto order_cart = [&] {
          if (cart_ordered) return;
          for (const auto& line : cart) order.push_back(line.Artikelnr);
          cart_ordered = true;
        };
        // Numbers found in the shop whose pages are not read yet, and the results of those it
        // does not know: a piece is a round of pages, however many numbers the shop does not
        // know, so the numbers are searched ahead until a round is full.
        std::vector<searchsuggestion::SearchSuggestionAlltron> found;
        std::vector<ArticleResult> unknown;
        // The numbers taken but not read: found ones, then those the source holds back.
        const auto pending = [&] {
          std::vector<std::string> rest;
          for (const auto& record : found) rest.push_back(record.ArticleId);
          found.clear();
          for (auto& number : held()) rest.push_back(std::move(number));
          if (!unknown.empty()) {
            Piece piece;
            piece.results = std::move(unknown);
            unknown.clear();
            hand_on(std::move(piece));
          }
          return rest;
        };
        // After Ctrl+C: the numbers from here on, the cart's included, get no piece read.
        const auto stop_at = [&](std::size_t cart_at) {
          if (!interrupt::Requested()) return false;
          std::vector<std::string> rest = pending();
          order_cart();
          for (std::size_t i = cart_at; i < cart.size(); ++i) rest.push_back(cart[i].Artikelnr);
          fail(rest, std::string(kNotDone));
          return true;
        };
        bool stopped = false;
        bool all_taken = false;
        // What ended the source early: the numbers found before it are still read, then
        // those it held back fail with it.
        std::string source_problem;
        const auto next_numbers = [&]() -> Result<std::vector<batch::Wanted>> {
          try {
            return numbers.Next(kPieceSize);
          } catch (const std::exception& e) {
            internal = true;
            return {{}, Error(fmt::format("Fehler beim Lesen der Artikel: {}", e.what()))};
          }
        };
        // Searches the numbers ahead until a round is full. After Ctrl+C it starts no request:
        // stop_at reports what was taken.
        const auto search_ahead = [&] {
          while (!all_taken && found.size() < kPieceSize && problem.empty() &&
                 !interrupt::Requested()) {
            auto [part, source_err] = next_numbers();
            if (source_err) source_problem = source_err.Text();
            if (part.empty() || source_err) {
              all_taken = true;
              break;
            }
            std::vector<std::string> rest;
            for (const auto& w : part) rest.push_back(w.number);
            order.insert(order.end(), rest.begin(), rest.end());
            taken += part.size();
            if (!count) printer.Total(taken + cart.size());
            // Ctrl+C while the source was read: these numbers are not searched.
            if (interrupt::Requested()) {
              fail(rest, std::string(kNotDone));
              break;
            }
            auto [resolved, err] = batch::ResolveNumbers(suggestion_clients, base, part);
            if (err) {
              problem = "Die Suche bei Alltron ist fehlgeschlagen: " + err.Text();
              for (auto& number : pending()) rest.push_back(std::move(number));
              fail(rest, problem);
              break;
            }
            std::move(resolved.records.begin(), resolved.records.end(), std::back_inserter(found));
            std::move(resolved.not_found.begin(), resolved.not_found.end(),
                      std::back_inserter(unknown));
          }
        };
        try {
          search_ahead();
          while (!(stopped = stop_at(0))) {
            if (!problem.empty()) break;
            if (interrupt::Requested()) continue;
            if (found.empty() && unknown.empty()) break;
            const auto end =
                found.begin() + static_cast<std::ptrdiff_t>(std::min(kPieceSize, found.size()));
            const std::vector<searchsuggestion::SearchSuggestionAlltron> round(
                std::make_move_iterator(found.begin()), std::make_move_iterator(end));
            found.erase(found.begin(), end);
            std::vector<ArticleResult> not_found = std::move(unknown);
            unknown.clear();
            // The next round's numbers are searched while this round's pages are read, so that
            // the pages follow each other without a wait for the searches in between. The
            // reading touches none of what the search does until the search has ended.
            std::exception_ptr search_failure;
            std::jthread ahead;
            const bool searching = StartThread(ahead, [&](const std::stop_token&) {
              try {
                search_ahead();
              } catch (...) {
                search_failure = std::current_exception();
              }
            });
            Piece piece = ReadPiece(login, alltron::SuggestionUrls(base, round),
                                    std::move(not_found), reading.complete_only, printer);
            if (ahead.joinable()) ahead.join();
            hand_on(std::move(piece));
            if (search_failure) std::rethrow_exception(search_failure);
            if (!searching) search_ahead();
          }
          if (problem.empty() && !source_problem.empty()) {
            problem = source_problem;
            if (!stopped) fail(held(), problem);
          }
          order_cart();
          for (std::size_t at = 0; at < cart.size() && problem.empty() && !stopped;
               at += kPieceSize) {
            if ((stopped = stop_at(at))) break;
            const auto from = cart.begin() + static_cast<std::ptrdiff_t>(at);
            hand_on(ReadPiece(
                login,
                {from, from + static_cast<std::ptrdiff_t>(std::min(kPieceSize, cart.size() - at))},
                {}, reading.complete_only, printer));
          }
        } catch (const std::exception& e) {
          // The numbers not yet read fail with it; those read are written.
          problem = fmt::format("Fehler beim Lesen der Artikel: {}", e.what());
          internal = true;
          try {
            fail(pending(), problem);
          } catch (const std::exception&) {
            // the lines of these numbers are missing; the message says why
          }
        }
        queue.Close();
        if (consumer.joinable()) consumer.join();
        if (!broken.empty() && problem.empty()) {
          problem = fmt::format("Fehler beim Schreiben der Artikel: {}", broken);
          internal = true;
        }
        // The shop's logout follows; after Ctrl+C it gets a time of its own.
        if (interrupt::Requested()) {
          http::EndTransfersAt(std::chrono::steady_clock::now() + kLogoutTime);
        }
      });
  // The shop's logout is done; the ERP's, after Ctrl+C, gets a time of its own.
  http::EndTransfersAt(std::chrono::steady_clock::time_point::max());
  printer.Close();
  if (login_err) problem = login_err.Text();
  if (problem.empty()) return skipped ? kInterrupted : kOk;
  env.err << problem << "\n";
  return internal ? kSomeFailed : kUnreachable;
}

}  // namespace orvandel::cli
