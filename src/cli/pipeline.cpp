#include "cli/pipeline.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>

#include "alltron/shop_run.h"
#include "base/interrupt.h"
#include "base/text.h"
#include "configurator/record.h"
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
Piece ReadPiece(const alltron::ShopLogin& login, const std::vector<alltron::FullQueryUrls>& entries,
                std::vector<ArticleResult> not_found, bool complete_only) {
  Piece piece;
  piece.results = std::move(not_found);
  if (entries.empty()) return piece;
  alltron::ArticlePages pages = alltron::ReadArticlePages(login.session, entries);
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
  const std::string& base = env.shop_base_url;
  std::string problem;
  std::atomic<bool> skipped{false};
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
        std::jthread consumer([&] {
          while (auto piece = queue.Pop()) {
            if (interrupt::Requested() && !piece->given.empty()) {
              NotDone(*piece);
              skipped = true;
            }
            work.consume(*piece);
          }
        });
        // The numbers, failed with the reason.
        const auto fail = [&](const std::vector<std::string>& rest, const std::string& reason) {
          Piece piece = FailedPiece(rest, reason);
          if (reason == kNotDone) {
            piece.not_done = rest.size();
            if (!rest.empty()) skipped = true;
          }
          queue.Push(std::move(piece));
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
            queue.Push(std::move(piece));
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
        while (!(stopped = stop_at(0))) {
          while (!all_taken && found.size() < kPieceSize && problem.empty()) {
            auto [part, source_err] = numbers.Next(kPieceSize);
            if (source_err) {
              problem = source_err.Text();
              fail(pending(), problem);
              break;
            }
            if (part.empty()) {
              all_taken = true;
              break;
            }
            std::vector<std::string> rest;
            for (const auto& w : part) rest.push_back(w.number);
            order.insert(order.end(), rest.begin(), rest.end());
            taken += part.size();
            if (!count) printer.Total(taken + cart.size());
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
          if (!problem.empty() || (found.empty() && unknown.empty())) break;
          const auto end =
              found.begin() + static_cast<std::ptrdiff_t>(std::min(kPieceSize, found.size()));
          const std::vector<searchsuggestion::SearchSuggestionAlltron> round(
              std::make_move_iterator(found.begin()), std::make_move_iterator(end));
          found.erase(found.begin(), end);
          queue.Push(ReadPiece(login, alltron::SuggestionUrls(base, round), std::move(unknown),
                               reading.complete_only));
          unknown.clear();
        }
        order_cart();
        for (std::size_t at = 0; at < cart.size() && problem.empty() && !stopped;
             at += kPieceSize) {
          if ((stopped = stop_at(at))) break;
          const auto from = cart.begin() + static_cast<std::ptrdiff_t>(at);
          queue.Push(ReadPiece(
              login,
              {from, from + static_cast<std::ptrdiff_t>(std::min(kPieceSize, cart.size() - at))},
              {}, reading.complete_only));
        }
        queue.Close();
      });
  printer.Close();
  if (login_err) problem = login_err.Text();
  if (problem.empty()) return skipped ? kInterrupted : kOk;
  env.err << problem << "\n";
  return kUnreachable;
}

}  // namespace orvandel::cli
