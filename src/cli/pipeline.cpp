#include "cli/pipeline.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <stop_token>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "alltron/shop_run.h"
#include "base/interrupt.h"
#include "base/text.h"
#include "configurator/record.h"
#include "net/http.h"
#include "workflows/article_import.h"

namespace orvandel::cli {

// ---------------------------------------------------------------------------------------
// The ledger

std::size_t Ledger::Enter(const std::string& number) {
  std::unique_lock lock(mutex_);
  room_.wait(lock, [this] { return closed_ || unblocked_ || open_.size() < window_; });
  open_.push_back({number, std::nullopt});
  return first_ + open_.size() - 1;
}

void Ledger::Final(std::size_t place, batch::ArticleResult row) {
  std::lock_guard lock(mutex_);
  if (place < first_ || place - first_ >= open_.size()) return;  // emitted already
  Place& p = open_[place - first_];
  if (p.row) return;
  row.number = p.number;
  p.row = std::move(row);
  Emit();
}

void Ledger::Close(const std::string& reason) {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (Place& p : open_) {
    if (!p.row) p.row = batch::Failed(p.number, reason);
  }
  Emit();
  room_.notify_all();
}

void Ledger::Unblock() {
  std::lock_guard lock(mutex_);
  unblocked_ = true;
  room_.notify_all();
}

void Ledger::Emit() {
  bool emitted = false;
  while (!open_.empty() && open_.front().row) {
    batch::ArticleResult row = std::move(*open_.front().row);
    open_.pop_front();
    ++first_;
    emitted = true;
    sink_(std::move(row));
  }
  if (emitted) room_.notify_all();
}

std::size_t Ledger::entered() const {
  std::lock_guard lock(mutex_);
  return first_ + open_.size();
}

std::size_t Ledger::emitted() const {
  std::lock_guard lock(mutex_);
  return first_;
}

// ---------------------------------------------------------------------------------------
// The list

Result<std::vector<batch::Wanted>> ListSource::Next(std::size_t most) {
  const std::size_t count = std::min(most, wanted_.size() - at_);
  const auto from = wanted_.begin() + static_cast<std::ptrdiff_t>(at_);
  at_ += count;
  return {std::vector<batch::Wanted>(from, from + static_cast<std::ptrdiff_t>(count)), Error()};
}

std::vector<batch::Wanted> ListSource::Held() {
  std::vector<batch::Wanted> rest(wanted_.begin() + static_cast<std::ptrdiff_t>(at_),
                                  wanted_.end());
  at_ = wanted_.size();
  return rest;
}

// ---------------------------------------------------------------------------------------
// Ctrl+C

namespace {

/// Writes to the ERP that may be in flight now.
std::atomic<int> g_writing{0};
/// The work is done and the logouts have their own time: the watch ends no transfer then.
std::mutex g_end_mutex;
bool g_work_ended = false;

/// Ends the transfers at end, unless the work has ended meanwhile.
bool EndWhileWorking(std::chrono::steady_clock::time_point end) {
  std::lock_guard lock(g_end_mutex);
  if (g_work_ended) return false;
  http::EndTransfersAt(end);
  return true;
}

/// How often a run looks for Ctrl+C.
constexpr auto kWatchEvery = std::chrono::milliseconds(20);

/// Starts the work on a thread of its own; false, the thread left empty, when the system
/// gives none (the caller then does without).
/// A system short of threads for a moment (many programs at work) is asked a few times.
template <typename F>
bool StartThread(std::jthread& thread, F&& work) {
  constexpr int kTries = 4;
  for (int attempt = 1;; ++attempt) {
    try {
      thread = std::jthread(work);
      return true;
    } catch (const std::system_error&) {
      if (attempt == kTries) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(25 * attempt));
    }
  }
}

}  // namespace

struct CtrlCWatch::State {
  std::jthread thread;
};

CtrlCWatch::CtrlCWatch() : state_(new State) {
  {
    // A run starts with no end set for its transfers.
    std::lock_guard lock(g_end_mutex);
    g_work_ended = false;
    http::EndTransfersAt(std::chrono::steady_clock::time_point::max());
  }
  (void)StartThread(state_->thread, [](const std::stop_token& stop) {
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    const auto wait = [&] {
      return !never.wait_for(lock, stop, kWatchEvery, [] { return false; }) &&
             !stop.stop_requested();
    };
    while (!interrupt::Requested()) {
      if (!wait()) return;
    }
    // A read has nothing to wait for; a write that went out may still be carried out, so it
    // gets its time before it counts as unanswered.
    if (g_writing.load() > 0) {
      if (!EndWhileWorking(std::chrono::steady_clock::now() + kInFlightTime)) return;
      while (g_writing.load() > 0) {
        if (!wait()) return;
      }
    }
    (void)EndWhileWorking(std::chrono::steady_clock::now());
  });
}

void CtrlCWatch::WorkEnded() {
  std::lock_guard lock(g_end_mutex);
  g_work_ended = true;
  if (interrupt::Requested()) {
    http::EndTransfersAt(std::chrono::steady_clock::now() + kLogoutTime);
  }
}

CtrlCWatch::~CtrlCWatch() {
  if (state_->thread.joinable()) {
    state_->thread.request_stop();
    state_->thread.join();
  }
  delete state_;
  http::EndTransfersAt(std::chrono::steady_clock::time_point::max());
}

CtrlCWatch::Writing::Writing() { ++g_writing; }
CtrlCWatch::Writing::~Writing() { --g_writing; }

// ---------------------------------------------------------------------------------------
// The stages

namespace {
/// Set by tests only, never while a run is at work.
std::function<void(testing::Stage)> g_stage_item;

void StageItem(testing::Stage stage) {
  if (g_stage_item) g_stage_item(stage);
}
}  // namespace

void testing::OnStageItem(std::function<void(Stage)> hook) { g_stage_item = std::move(hook); }

namespace {

using batch::ArticleResult;

/// What ends a run early, the first reason given: every stage asks it before it starts a
/// request, and the channels are cancelled so that no stage waits.
class Stop {
 public:
  /// The first reason wins; internal: the problem is none of the shop's or the ERP's.
  void Cancel(const std::string& reason, bool internal) {
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return;
      stopped_ = true;
      reason_ = reason;
      internal_ = internal;
    }
    for (const auto& cancel : cancels_) cancel();
  }
  bool stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
  }
  std::string reason() const {
    std::lock_guard lock(mutex_);
    return reason_;
  }
  bool internal() const {
    std::lock_guard lock(mutex_);
    return internal_;
  }
  /// Set before any stage starts.
  std::vector<std::function<void()>> cancels_;

 private:
  mutable std::mutex mutex_;
  bool stopped_ = false;
  bool internal_ = false;
  std::string reason_;
};

/// A number taken, on its way to the search: the cart's lines come with their page, and a
/// number that has its row already (its source failed) carries it.
struct Job {
  std::size_t place = 0;
  batch::Wanted wanted;
  std::optional<alltron::FullQueryUrls> page;
  std::optional<ArticleResult> row;
};

/// A number found, on its way to its page, or one with its row.
struct PageJob {
  std::size_t place = 0;
  std::string given;
  std::string held;
  alltron::FullQueryUrls page;
  std::optional<ArticleResult> row;
};

/// A page that ended, with what it gave, or a number with its row.
struct PageDone {
  PageJob job;
  alltron::ArticlePages pages;
};

/// An article read, on its way to the ERP, or a number with its row.
struct Handed {
  std::size_t place = 0;
  std::optional<ReadArticle> read;
  std::optional<ArticleResult> row;
};

/// Numbers taken from the source at a time.
constexpr std::size_t kTakeAtOnce = 16;
/// Pages in flight at once, and searches ahead.
constexpr std::size_t kPages = static_cast<std::size_t>(alltron::kShopParallelism);

ArticleResult FailedRow(std::string reason) { return batch::Failed("", std::move(reason)); }

/// The pieces the stages share, each given to the stage that owns it.
struct BatchRun {
  BatchRun(const Environment& e, Printer& p, NumberSource& n, const Reading& r, Ledger& l)
      : env(e), printer(p), numbers(n), reading(r), ledger(l) {}
  const Environment& env;
  Printer& printer;
  NumberSource& numbers;
  const Reading& reading;
  Ledger& ledger;
  Stop stop;
  Channel<Job> to_search{kPages};
  Channel<PageJob> to_pages{kPages};
  Channel<PageDone> pages_done{kPages * 2};
  // The ERP writes in the order given: behind a slow page the articles read after it wait
  // here, as many as the ledger holds open, so that the pages go on meanwhile.
  Channel<Handed> to_write{Ledger::kWindow};

  /// The search's failure: the numbers searched after it fail with it (searches only).
  std::mutex search_mutex;
  std::string search_problem;

  /// A failed source: the numbers it held back fail with it (numbers stage only, read after).
  std::string source_problem;
  bool source_internal = false;
  /// The source gave its last number.
  bool source_ended = false;

  ArticleResult Unknown() const {
    ArticleResult r;
    r.outcome = reading.erp_numbers ? batch::Outcome::kNotInShop : batch::Outcome::kNotFound;
    return r;
  }
  /// Ends the run with the exception of a stage.
  void Broken(const char* stage, const std::exception& e) {
    stop.Cancel(fmt::format("Fehler beim {} der Artikel: {}", stage, e.what()), true);
  }
  /// The reason of a number that no stage finished.
  std::string NotDoneReason() const {
    if (interrupt::Requested()) return std::string(kNotDone);
    const std::string reason = stop.reason();
    return reason.empty() ? std::string(kNotDone) : reason;
  }
};

// The numbers: the source's, then the cart's, each entered in the ledger as it is taken.
// After the stop nothing more is taken; the rest gets its rows when the run ends.
void TakeNumbers(BatchRun& run, const std::vector<alltron::FullQueryUrls>& cart,
                 std::size_t& cart_at) {
  const std::optional<std::size_t> count = run.numbers.Count();
  std::size_t taken = 0;
  const auto take = [&](Job job, const std::string& number) {
    job.place = run.ledger.Enter(number);
    // Not taken on after the stop: the ledger gives it its row.
    (void)run.to_search.Push(std::move(job));
  };
  while (!run.stop.stopped() && !interrupt::Requested()) {
    Result<std::vector<batch::Wanted>> next;
    try {
      next = run.numbers.Next(kTakeAtOnce);
    } catch (const std::exception& e) {
      // Like a source that failed: the numbers taken are done, the rest fail with it.
      next.error = Error(fmt::format("Fehler beim Lesen der Artikel: {}", e.what()));
      run.source_internal = true;
    }
    auto& [part, err] = next;
    for (auto& w : part) {
      const std::string number = w.number;
      take({0, std::move(w), std::nullopt, std::nullopt}, number);
      ++taken;
      if (!count) run.printer.Total(taken + cart.size());
    }
    if (err) {
      run.source_problem = err.Text();
      for (auto& w : run.numbers.Held()) {
        const std::string number = w.number;
        take({0, std::move(w), std::nullopt, FailedRow(run.source_problem)}, number);
      }
      break;
    }
    if (part.empty()) {
      run.source_ended = true;
      break;
    }
  }
  for (; cart_at < cart.size() && !run.stop.stopped() && !interrupt::Requested(); ++cart_at) {
    const alltron::FullQueryUrls& line = cart[cart_at];
    take({0, {line.Artikelnr, line.Amount, {}}, line, std::nullopt}, line.Artikelnr);
  }
  run.to_search.Close();
}

// The search: each number to the page of the product whose number equals it. A failed
// search fails its number and every one searched after it; the cart's lines need none.
void Search(BatchRun& run, searchsuggestion::Clients& clients) {
  while (auto job = run.to_search.Pop()) {
    if (run.stop.stopped() || interrupt::Requested()) continue;
    StageItem(testing::Stage::kSearch);
    PageJob page{job->place, job->wanted.number, job->wanted.held, {}, std::move(job->row)};
    if (job->page) page.page = *job->page;
    if (job->page || page.row) {
      (void)run.to_pages.Push(std::move(page));
      continue;
    }
    {
      std::lock_guard lock(run.search_mutex);
      if (!run.search_problem.empty()) page.row = FailedRow(run.search_problem);
    }
    if (!page.row) {
      auto [resolved, err] = batch::ResolveNumbers(clients, run.env.shop_base_url, {job->wanted});
      if (interrupt::Requested()) continue;  // a search cut by Ctrl+C says nothing
      if (err) {
        std::lock_guard lock(run.search_mutex);
        if (run.search_problem.empty()) {
          run.search_problem = "Die Suche bei Alltron ist fehlgeschlagen: " + err.Text();
        }
        page.row = FailedRow(run.search_problem);
      } else if (resolved.records.empty()) {
        page.row = run.Unknown();
      } else {
        page.page = alltron::SuggestionUrls(run.env.shop_base_url, resolved.records).front();
      }
    }
    (void)run.to_pages.Push(std::move(page));
  }
}

// The page reading: a page starts as soon as one of the slots is free; the pages that
// ended go to the collector, which frees their slot. The same address asked for twice (two
// spellings of one number) is read twice.
class PageReader {
 public:
  PageReader(BatchRun& run, const alltron::ShopLogin& login)
      : run_(run), session_(login.session.Clone()) {
    (void)session_.Limit(scrape::LimitRule{alltron::kShopHostGlob, alltron::kShopParallelism});
    (void)session_.OnDone([this](const scrape::Outcome& outcome) { Ended(outcome); });
  }

  void Start() {
    while (auto job = run_.to_pages.Pop()) {
      StageItem(testing::Stage::kPages);
      if (job->row) {
        (void)run_.pages_done.Push({std::move(*job), {}});
        continue;
      }
      if (!TakeSlot()) continue;
      if (run_.stop.stopped() || interrupt::Requested()) {
        FreeSlot();
        continue;
      }
      const std::string link = job->page.Link;
      {
        std::lock_guard lock(mutex_);
        waiting_.emplace(link, std::move(*job));
      }
      if (session_.WasFetched(link)) session_.Forget(link);
      if (const Error err = session_.Visit(link)) {
        std::optional<PageJob> refused = TakeWaiting(link);
        FreeSlot();
        if (!refused) continue;  // it ended meanwhile after all
        if (interrupt::Requested()) continue;
        refused->row = FailedRow("nicht erreichbar (" + err.Text() + ")");
        (void)run_.pages_done.Push({std::move(*refused), {}});
      }
    }
    session_.Wait();
    run_.pages_done.Close();
  }

  /// Frees the slot of a page that ended and was taken on.
  void FreeSlot() {
    std::lock_guard lock(mutex_);
    --in_flight_;
    room_.notify_all();
  }
  /// Wakes a wait for a slot once the run stops.
  void Wake() {
    std::lock_guard lock(mutex_);
    room_.notify_all();
  }

 private:
  bool TakeSlot() {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] { return in_flight_ < kPages || run_.stop.stopped(); });
    if (run_.stop.stopped()) return false;
    ++in_flight_;
    return true;
  }
  std::optional<PageJob> TakeWaiting(const std::string& link) {
    std::lock_guard lock(mutex_);
    const auto it = waiting_.find(link);
    if (it == waiting_.end()) return std::nullopt;
    PageJob job = std::move(it->second);
    waiting_.erase(it);
    return job;
  }
  // On the thread that read the page.
  void Ended(const scrape::Outcome& outcome) {
    std::optional<PageJob> job = TakeWaiting(outcome.url);
    if (!job) return;
    // The session's record of the addresses read would grow with the run; none is read twice
    // on purpose here.
    session_.Forget(outcome.url);
    try {
      alltron::ArticlePages pages = alltron::ArticlesOfPage(outcome, {job->page});
      if (!run_.pages_done.Push({std::move(*job), std::move(pages)})) FreeSlot();
    } catch (const std::exception& e) {
      FreeSlot();
      run_.Broken("Lesen", e);
    }
  }

  BatchRun& run_;
  alltron::ShopSession session_;
  std::mutex mutex_;
  std::condition_variable room_;
  std::size_t in_flight_ = 0;
  std::unordered_multimap<std::string, PageJob> waiting_;
};

// The pages that ended: an article goes on to the ERP, a page without one (or with one that
// must not be written) fails its number.
void Collect(BatchRun& run, PageReader& reader, const alltron::ShopLogin& login) {
  while (auto done = run.pages_done.Pop()) {
    StageItem(testing::Stage::kCollect);
    PageJob& job = done->job;
    if (job.row) {
      (void)run.to_write.Push({job.place, std::nullopt, std::move(job.row)});
      continue;
    }
    reader.FreeSlot();
    alltron::ArticlePages pages = std::move(done->pages);
    // A guest sees no purchase price; the fields each page showed are counted for the
    // summary; a page that shows another number than the one asked for fails it.
    alltron::SeenAsGuest(pages, login.logged_in);
    run.printer.CountPages(pages);
    pages = alltron::KeepAskedFor(std::move(pages), {job.page});
    if (run.reading.complete_only) pages = alltron::KeepComplete(std::move(pages), login.logged_in);
    if (pages.articles.empty()) {
      // A page cut by Ctrl+C is not the shop's failure: the ledger tells it as not done.
      if (interrupt::Requested()) continue;
      (void)run.to_write.Push(
          {job.place, std::nullopt,
           FailedRow(pages.failures.empty() ? std::string("keine Artikelnummer gefunden")
                                            : pages.failures.front().reason)});
      continue;
    }
    ReadArticle read{job.place, job.given, job.held, std::move(pages.articles.front()),
                     login.logged_in};
    if (read.given.empty()) read.given = std::string(text::TrimSpace(read.article.Artikelnr));
    (void)run.to_write.Push({job.place, std::move(read), std::nullopt});
  }
  run.to_write.Close();
}

// The ERP writing, one article at a time, on the calling thread, in the order the numbers
// were taken: every number comes here, with its article or its row, and each is finished
// once all before it are.
void Write(BatchRun& run, const Work& work) {
  std::map<std::size_t, Handed> early;  // at most the ledger's window
  std::size_t next = run.ledger.emitted();
  const auto finish = [&](std::size_t place, ArticleResult row) {
    if (row.message != kNotDone) run.printer.Done(1);
    run.ledger.Final(place, std::move(row));
  };
  while (auto handed = run.to_write.Pop()) {
    const std::size_t place = handed->place;
    early.emplace(place, std::move(*handed));
    for (auto it = early.begin(); it != early.end() && it->first == next;
         it = early.erase(it), ++next) {
      if (interrupt::Requested()) return;
      Handed& h = it->second;
      if (h.row) {
        finish(h.place, std::move(*h.row));
        continue;
      }
      std::optional<ArticleResult> row;
      try {
        row = work.write(*h.read);
      } catch (const std::exception& e) {
        run.Broken("Schreiben", e);
        return;
      }
      if (!row) return;  // Ctrl+C kept it from being done
      finish(h.place, std::move(*row));
    }
  }
}

// A cart line whose number is in the list adds its quantity there and is not read twice.
std::vector<alltron::FullQueryUrls> MergeCart(NumberSource& numbers,
                                              std::vector<alltron::FullQueryUrls> cart) {
  auto* list = dynamic_cast<ListSource*>(&numbers);
  if (list == nullptr) return cart;
  std::unordered_map<std::string, std::size_t> at;
  for (std::size_t i = 0; i < list->wanted().size(); ++i) at.emplace(list->wanted()[i].number, i);
  std::vector<alltron::FullQueryUrls> rest;
  for (auto& line : cart) {
    const auto it = at.find(std::string(text::TrimSpace(line.Artikelnr)));
    if (it == at.end()) {
      rest.push_back(std::move(line));
    } else {
      list->wanted()[it->second].quantity += line.Amount;
    }
  }
  return rest;
}

}  // namespace

int RunBatch(const Environment& env, Printer& printer, NumberSource& numbers,
             const Reading& reading, const Work& work, Ledger& ledger) {
  BatchRun run{env, printer, numbers, reading, ledger};
  std::string problem;    // why the run ended before it began, or where it failed
  bool internal = false;  // the problem is none of the shop's or the ERP's
  std::vector<alltron::FullQueryUrls> cart;
  std::size_t cart_at = 0;
  const auto rest_not_done = [&](const std::string& reason) {
    // The numbers not taken: each its row, as it is entered; nothing waits before them.
    ledger.Close(reason);
    if (!run.source_ended) {
      for (auto& w : numbers.Held()) ledger.Final(ledger.Enter(w.number), FailedRow(reason));
    }
    for (; cart_at < cart.size(); ++cart_at) {
      ledger.Final(ledger.Enter(cart[cart_at].Artikelnr), FailedRow(reason));
    }
  };
  if (interrupt::Requested()) {
    // Ctrl+C came before the first request (while the list was typed): no session is
    // opened, and every number is not done.
    rest_not_done(std::string(kNotDone));
    printer.Close();
    return kInterrupted;
  }
  const std::string& base = env.shop_base_url;
  const Error login_err = alltron::RunShopSessionOrError(
      base, configurator::GetAlltronUser(), configurator::GetAlltronPassword(),
      alltron::ShopLogout::kYes, [&](const alltron::ShopLogin& login) {
        // However the work ends, the shop's logout follows, after Ctrl+C with a time of its own.
        struct Ended {
          ~Ended() { CtrlCWatch::WorkEnded(); }
        } ended;
        if (interrupt::Requested()) return;
        try {
          if (work.start) problem = work.start();
        } catch (const std::exception& e) {
          problem = fmt::format("Fehler beim Anmelden: {}", e.what());
          internal = true;
        }
        if (!problem.empty() || interrupt::Requested()) return;
        try {
          if (reading.cart) {
            cart = MergeCart(numbers,
                             alltron::SuggestionUrls(base, workflows::CartRecords(base, login)));
          }
        } catch (const std::exception& e) {
          run.Broken("Lesen", e);
        }
        printer.Total(numbers.Count().value_or(0) + cart.size());
        // The suggestion clients keep their connections to the shop for the whole run, and
        // close them with the session.
        searchsuggestion::Clients clients;
        PageReader reader(run, login);
        run.stop.cancels_ = {[&] { run.to_search.Cancel(); },  [&] { run.to_pages.Cancel(); },
                             [&] { run.pages_done.Cancel(); }, [&] { run.to_write.Cancel(); },
                             [&] { reader.Wake(); },           [&] { ledger.Unblock(); }};
        if (run.stop.stopped()) {
          for (const auto& cancel : run.stop.cancels_) cancel();
        }
        // Ctrl+C cancels the channels too, so that no stage waits for the next item.
        std::jthread ctrl_c;
        (void)StartThread(ctrl_c, [&](const std::stop_token& stop) {
          while (!stop.stop_requested()) {
            if (interrupt::Requested()) {
              run.stop.Cancel(std::string(kNotDone), false);
              return;
            }
            std::this_thread::sleep_for(kWatchEvery);
          }
        });
        const auto guarded = [&](const char* stage, auto&& body) {
          return [&run, stage, body] {
            try {
              body();
            } catch (const std::exception& e) {
              run.Broken(stage, e);
            }
          };
        };
        std::jthread numbers_stage;
        std::vector<std::jthread> searches(kPages);
        std::jthread pages_stage;
        std::jthread collect_stage;
        std::atomic<std::size_t> searching{searches.size()};
        bool all =
            StartThread(numbers_stage, guarded("Lesen", [&] { TakeNumbers(run, cart, cart_at); }));
        for (auto& s : searches) {
          if (!StartThread(s, guarded("Suchen", [&] {
                             Search(run, clients);
                             if (--searching == 0) run.to_pages.Close();
                           }))) {
            --searching;
          }
        }
        all = all && searching.load() > 0;
        all = all && StartThread(pages_stage, guarded("Lesen", [&] { reader.Start(); }));
        all = all &&
              StartThread(collect_stage, guarded("Lesen", [&] { Collect(run, reader, login); }));
        if (!all) {
          run.stop.Cancel(
              "Eine Stufe des Laufs konnte nicht gestartet werden: Das System gibt keinen Thread "
              "mehr.",
              true);
          if (searching.load() == 0) run.to_pages.Close();
          if (!pages_stage.joinable()) run.pages_done.Close();
          if (!collect_stage.joinable()) run.to_write.Close();
        }
        try {
          Write(run, work);
        } catch (const std::exception& e) {
          run.Broken("Schreiben", e);
        }
        // The writing ended: the stages before it stop (when they have not) and end.
        run.stop.Cancel({}, false);  // every stage ends now; the first reason stays
        if (numbers_stage.joinable()) numbers_stage.join();
        for (auto& s : searches) {
          if (s.joinable()) s.join();
        }
        if (pages_stage.joinable()) pages_stage.join();
        if (collect_stage.joinable()) collect_stage.join();
        ctrl_c.request_stop();
      });
  // The shop's logout is done; the ERP's, after Ctrl+C, gets a time of its own.
  if (interrupt::Requested()) {
    http::EndTransfersAt(std::chrono::steady_clock::now() + kLogoutTime);
  } else {
    http::EndTransfersAt(std::chrono::steady_clock::time_point::max());
  }
  const std::string stop_reason = run.stop.reason();
  if (interrupt::Requested()) {
    rest_not_done(std::string(kNotDone));
    printer.Close();
    return kInterrupted;
  }
  if (login_err) problem = login_err.Text();
  if (!problem.empty()) {
    printer.Close();
    env.err << problem << "\n";
    return internal ? kSomeFailed : kUnreachable;
  }
  rest_not_done(run.NotDoneReason());
  printer.Close();
  if (!stop_reason.empty()) {
    env.err << stop_reason << "\n";
    return run.stop.internal() ? kSomeFailed : kUnreachable;
  }
  std::string failed;
  {
    std::lock_guard lock(run.search_mutex);
    failed = run.search_problem;
  }
  bool internal_failure = false;
  if (failed.empty()) {
    failed = run.source_problem;
    internal_failure = run.source_internal;
  }
  if (!failed.empty()) {
    env.err << failed << "\n";
    return internal_failure ? kSomeFailed : kUnreachable;
  }
  return kOk;
}

}  // namespace orvandel::cli
