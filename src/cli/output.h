// What a command line run shows: the result line of each article, the summary, the progress
// bar on standard error, and the report file. Internal to the command line library.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/text.h"
#include "cli/cli.h"
#include "cli/options.h"
#include "files/atomic_file.h"
#include "workflows/batch.h"

namespace orvandel::cli {

/// A run's output: the lines on standard output, the progress bar on standard error.
class Printer {
 public:
  explicit Printer(const Environment& env) : env_(env) {}
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;

  std::string Tag(std::string_view word, int colour) const {
    std::string tag = std::string(word) + "\t";
    return env_.colour ? text::Colorize(colour, tag) : tag;
  }
  /// A result line; once standard output cannot be written, standard error says so once
  /// and the lines after it are dropped.
  void Line(const std::string& line) const {
    if (out_lost_) return;
    env_.out << line << "\n" << std::flush;
    if (env_.out.fail() && !out_lost_.exchange(true)) {
      env_.err << "Die Standardausgabe ist geschlossen: Die Ergebnisse werden nicht mehr "
                  "ausgegeben, die Arbeit wird zu Ende geführt.\n"
               << std::flush;
    }
  }

  /// The progress bar on standard error when that is a terminal: the articles done of all,
  /// the rate and the time left, redrawn on one line. Thread-safe.
  void Total(std::size_t total) {
    std::lock_guard lock(mutex_);
    total_ = total;
    Draw();
  }
  void Done(std::size_t articles) {
    std::lock_guard lock(mutex_);
    done_ += articles;
    Draw();
  }
  /// Counts the pages read and, per field, those that did not show it (a page that loaded
  /// without an article number counts as not showing "Artikelnummer"). Thread-safe.
  void CountPages(const alltron::ArticlePages& pages) {
    std::lock_guard lock(mutex_);
    for (const auto& article : pages.articles) {
      ++pages_;
      std::vector<std::string_view> seen;
      for (const auto& n : article.not_read) {
        if (std::find(seen.begin(), seen.end(), n.field) != seen.end()) continue;
        seen.push_back(n.field);
        Unread(n.field);
      }
    }
    for (const auto& f : pages.failures) {
      if (!f.page_changed || f.incomplete) continue;
      ++pages_;
      Unread("Artikelnummer");
    }
  }
  /// One line per field not read, in the order first met: "Gewicht auf 3 von 200 Seiten
  /// nicht gelesen; ...".
  std::vector<std::string> NotReadLines() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> lines;
    for (const auto& [field, count] : unread_) {
      lines.push_back(fmt::format(
          "{} auf {} von {} Seiten nicht gelesen; die Seiten des Shops haben sich vielleicht "
          "geändert.",
          field, count, pages_));
    }
    return lines;
  }

  /// Ends the bar's line once anything was drawn.
  void Close() {
    std::lock_guard lock(mutex_);
    if (drawn_) env_.err << "\n" << std::flush;
    drawn_ = false;
  }

 private:
  void Unread(std::string_view field) {
    for (auto& [name, count] : unread_) {
      if (name == field) {
        ++count;
        return;
      }
    }
    unread_.emplace_back(std::string(field), 1);
  }

  void Draw() {
    if (!env_.progress || total_ == 0) return;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(done_) / seconds : 0;
    const std::size_t done = std::min(done_, total_);
    // Short enough for a terminal of 60 columns, so that the carriage return redraws it.
    constexpr std::size_t kWidth = 16;
    const std::size_t filled = done * kWidth / total_;
    std::string left = "noch ? s";
    if (rate > 0) left = fmt::format("noch {:.0f} s", static_cast<double>(total_ - done) / rate);
    const std::string line =
        fmt::format("[{}{}] {}/{} Artikel {:.1f}/s {}", std::string(filled, '#'),
                    std::string(kWidth - filled, '-'), done, total_, rate, left);
    env_.err << "\r" << fmt::format("{:<58}", line) << std::flush;
    drawn_ = true;
  }

  const Environment& env_;
  mutable std::atomic<bool> out_lost_{false};
  mutable std::mutex mutex_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::size_t total_ = 0;
  std::size_t done_ = 0;
  bool drawn_ = false;
  std::size_t pages_ = 0;  // pages read, for the fields not read
  std::vector<std::pair<std::string, std::size_t>> unread_;
};

/// What a command made besides its articles' lines: the lines of what it made after them
/// (the document, the file) and the words the summary ends with ("Dokument 'OF 1001'
/// erstellt").
struct Made {
  std::vector<std::string> lines;
  std::string summary;
};

/// Keeps a closed standard output or error (a pipe whose reader ended) from ending the
/// program: a write to it fails instead (output_posix.cpp, output_windows.cpp).
void KeepRunningOnClosedOutput();

/// The ordered output of a run: each article's row as the ledger hands it on (in the order
/// the numbers were given), its line on standard output and its row in the report, and the
/// summary, counted as the rows come rather than collected. With hold, the rows are kept
/// until Finish, for a command whose last step still changes their words (the document's
/// positions, an export file that could not be written).
class Rows {
 public:
  Rows(const Options& o, const Environment& env, const Printer& p, bool hold);
  ~Rows();
  Rows(const Rows&) = delete;
  Rows& operator=(const Rows&) = delete;

  /// The next row in order: shown at once, or kept with hold.
  void Add(batch::ArticleResult r);
  /// The rows kept (with hold), in order.
  std::vector<batch::ArticleResult>& held() { return held_; }
  /// Rows added so far.
  std::size_t count() const { return count_; }
  /// Shows the rows kept, then what the command made and the summary, and writes the
  /// report; the exit status of the run (status, or worse by the rows).
  int Finish(int status, const Made& made = {});

 private:
  void Show(const batch::ArticleResult& r);
  void OpenReport();
  void Report(const std::vector<std::string>& record);

  const Options& o_;
  const Environment& env_;
  const Printer& p_;
  const bool hold_;
  std::vector<batch::ArticleResult> held_;
  std::size_t count_ = 0;
  std::vector<std::size_t> by_outcome_ = std::vector<std::size_t>(16, 0);
  bool failed_ = false;
  /// The report as the rows come, in a temporary file put in place when the run ends.
  std::unique_ptr<atomic_file::Growing> report_;
};

}  // namespace orvandel::cli
