#include "cli/pipeline.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/interrupt.h"
#include "tests/workflows/workflow_fixture.h"

namespace orvandel::cli {
namespace {

/// Gives the numbers a piece at a time, then fails in the way it was set to.
class ScriptedSource : public NumberSource {
 public:
  enum class End { kDone, kError, kThrow };
  ScriptedSource(std::vector<std::vector<std::string>> pages, End end,
                 std::size_t ctrl_c_at_call = 0)
      : pages_(std::move(pages)), end_(end), ctrl_c_at_call_(ctrl_c_at_call) {}

  Result<std::vector<batch::Wanted>> Next(std::size_t most) override {
    // Ctrl+C while this call reads its page.
    if (++calls == ctrl_c_at_call_) interrupt::detail::Note();
    if (at_ == pages_.size()) {
      {
        std::lock_guard lock(end_mutex_);
        asked_past_end_ = true;
      }
      ended_.notify_all();
      if (end_ == End::kThrow) throw std::runtime_error("Seite kaputt");
      if (end_ == End::kError) return {{}, Error("Die Artikelliste ist nicht lesbar")};
      return {{}, Error()};
    }
    EXPECT_LE(pages_[at_].size(), most);
    std::vector<batch::Wanted> out;
    for (const auto& n : pages_[at_]) out.push_back({n, 1, {}});
    ++at_;
    return {std::move(out), Error()};
  }
  std::vector<batch::Wanted> Held() override {
    if (held_given_) return {};
    held_given_ = true;
    return {{"7777777", 1, {}}};
  }

  /// Waits until the source was asked past its last piece (it has given every number).
  void WaitForEnd() {
    std::unique_lock lock(end_mutex_);
    ended_.wait(lock, [this] { return asked_past_end_; });
  }

  std::size_t calls = 0;

 private:
  std::mutex end_mutex_;
  std::condition_variable ended_;
  bool asked_past_end_ = false;
  std::vector<std::vector<std::string>> pages_;
  End end_;
  std::size_t ctrl_c_at_call_;
  std::size_t at_ = 0;
  bool held_given_ = false;
};

class PipelineTest : public testsupport::WorkflowTest {
 public:
  struct Ran {
    int status;
    std::string err;
    std::vector<std::string> order;
    std::vector<std::string> results;  ///< "number outcome" of each result handed on
  };

  using Write = std::function<std::optional<batch::ArticleResult>(ReadArticle&)>;

  Ran Read(NumberSource& numbers, bool throw_in_consume = false, Write write = {}) {
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    const Environment env{shop.BaseUrl(), "9.8.7", in, out, err, false, false};
    Printer printer(env);
    Ran ran{};
    Ledger ledger([&](batch::ArticleResult&& r) {
      ran.order.push_back(r.number);
      ran.results.push_back(r.number + " " + r.message);
    });
    const Work work{{}, [&](ReadArticle& read) -> std::optional<batch::ArticleResult> {
                      if (write) return write(read);
                      if (throw_in_consume) throw std::runtime_error("Speicher voll");
                      batch::ArticleResult r;
                      r.outcome = batch::Outcome::kExported;
                      r.message = "gelesen";
                      return r;
                    }};
    ran.status = RunBatch(env, printer, numbers, {.complete_only = false}, work, ledger);
    ran.err = err.str();
    EXPECT_EQ(ledger.entered(), ledger.emitted());
    return ran;
  }
};

// A source that reads pages one after the other gives its numbers lazily; each way it can
// end leaves the writer free and every number with a result.
TEST_F(PipelineTest, ASourceIsReadPieceByPieceAndEachWayItEndsIsReported) {
  ScriptedSource done({{"1012345", "1012346"}, {"1012347"}}, ScriptedSource::End::kDone);
  Ran r = Read(done);
  EXPECT_EQ(r.status, kOk) << r.err;
  EXPECT_EQ(r.order, (std::vector<std::string>{"1012345", "1012346", "1012347"}));
  EXPECT_EQ(r.results,
            (std::vector<std::string>{"1012345 gelesen", "1012346 gelesen", "1012347 gelesen"}));

  ScriptedSource failing({{"1012345"}}, ScriptedSource::End::kError);
  r = Read(failing);
  EXPECT_EQ(r.status, kUnreachable);
  EXPECT_EQ(r.err, "Die Artikelliste ist nicht lesbar\n");
  EXPECT_EQ(r.order, (std::vector<std::string>{"1012345", "7777777"}));
  EXPECT_EQ(r.results, (std::vector<std::string>{"1012345 gelesen",
                                                 "7777777 Die Artikelliste ist nicht lesbar"}));

  ScriptedSource throwing({{"1012345"}}, ScriptedSource::End::kThrow);
  r = Read(throwing);
  EXPECT_EQ(r.status, kSomeFailed);
  EXPECT_EQ(r.err, "Fehler beim Lesen der Artikel: Seite kaputt\n");
  EXPECT_EQ(r.results,
            (std::vector<std::string>{"1012345 gelesen",
                                      "7777777 Fehler beim Lesen der Artikel: Seite kaputt"}));
  ExpectSessionsClosed({});
}

// Ctrl+C while the source reads ahead: it is asked no further, no number taken is searched
// or read after it, and the numbers found, taken and held back are all not done.
TEST_F(PipelineTest, CtrlCWhileTheSourceReadsAheadStartsNothingAndLeavesEveryNumberNotDone) {
  interrupt::detail::Begin("");
  ScriptedSource numbers({{"1012345"}, {"1012346"}, {"1012347"}}, ScriptedSource::End::kDone, 2);
  const Ran r = Read(numbers);
  interrupt::detail::Begin("");
  EXPECT_EQ(r.status, kInterrupted) << r.err;
  EXPECT_EQ(numbers.calls, 2u);
  EXPECT_EQ(r.order, (std::vector<std::string>{"1012345", "1012346", "7777777"}));
  EXPECT_EQ(r.results,
            (std::vector<std::string>{"1012345 abgebrochen mit Ctrl+C, nicht bearbeitet",
                                      "1012346 abgebrochen mit Ctrl+C, nicht bearbeitet",
                                      "7777777 abgebrochen mit Ctrl+C, nicht bearbeitet"}));
  ExpectSessionsClosed({});
}

// The next round's numbers are searched while this round's pages are read: with slow pages
// and slow searches, the searches of the second five are at the shop while the first five
// pages are.
TEST_F(PipelineTest, TheNextRoundIsSearchedWhileThisRoundsPagesAreRead) {
  shop.SetFault("/artikel/*", sim::PageFault{.delay_ms = 1000});
  shop.SetFault("/json/searchSuggestion", sim::PageFault{.delay_ms = 500});
  std::vector<batch::Wanted> wanted;
  for (int n = 1012345; n <= 1012354; ++n) wanted.push_back({std::to_string(n), 1, {}});
  ListSource numbers(wanted);
  shop.ResetMaxInFlight();
  const Ran r = Read(numbers);
  EXPECT_EQ(r.status, kOk) << r.err;
  EXPECT_EQ(r.results.size(), 10u);
  EXPECT_EQ(r.results.front(), "1012345 gelesen");
  EXPECT_EQ(r.results.back(), "1012354 gelesen");
  // Five pages and the five searches of the next round.
  EXPECT_EQ(shop.MaxInFlight(), 10);
  ExpectSessionsClosed({});
}

TEST_F(PipelineTest, AWriterThatFailsEndsTheRunWithALineAndLeavesNoThreadWaiting) {
  ScriptedSource numbers(
      {{"1012345"}, {"1012346"}, {"1012347"}, {"1012348"}, {"1012349"}, {"1012350"}},
      ScriptedSource::End::kDone);
  const Ran r = Read(numbers, true);
  EXPECT_EQ(r.status, kSomeFailed);
  EXPECT_EQ(r.err, "Fehler beim Schreiben der Artikel: Speicher voll\n");
  ExpectSessionsClosed({});
}

// Each stage's failure, Ctrl+C at each stage and an exception in each stage (where a stage
// has no call of its own that could throw, the test's hook throws at its first item): every
// number given has exactly one row, in the order given, with the word of what happened to
// it, and the run its status.
TEST_F(PipelineTest, EveryFaultAtEveryStageLeavesEachNumberExactlyOneTrueRow) {
  using Rows = std::vector<std::string>;
  const std::string not_done = " abgebrochen mit Ctrl+C, nicht bearbeitet";
  const std::string search_failed = " Die Suche bei Alltron ist fehlgeschlagen: Status 503";
  const auto ctrl_c_at = [](std::string path_start) {
    return [path_start](const sim::ShopRequest& req, int) {
      if (req.path.starts_with(path_start)) (void)interrupt::detail::Note();
    };
  };
  struct Case {
    const char* name;
    ScriptedSource::End end;
    std::size_t ctrl_c_at_call;
    std::function<void(sim::FakeShop&)> shop;
    Write write;
    int status;
    Rows rows;
    /// The stage that throws at its first item, if any.
    std::optional<testing::Stage> throws_in = std::nullopt;
  };
  const Write erp_fails = [](ReadArticle&) -> std::optional<batch::ArticleResult> {
    return batch::Failed("", "Status 500");
  };
  const Write erp_ctrl_c = [](ReadArticle&) -> std::optional<batch::ArticleResult> {
    (void)interrupt::detail::Note();
    return std::nullopt;
  };
  const Write erp_throws = [](ReadArticle&) -> std::optional<batch::ArticleResult> {
    throw std::runtime_error("Speicher voll");
  };
  const std::vector<Case> cases = {
      {"numbers: the source fails",
       ScriptedSource::End::kError,
       0,
       {},
       {},
       kUnreachable,
       {"1012345 gelesen", "1012346 gelesen", "1012347 gelesen",
        "7777777 Die Artikelliste ist nicht lesbar"}},
      {"numbers: the source throws",
       ScriptedSource::End::kThrow,
       0,
       {},
       {},
       kSomeFailed,
       {"1012345 gelesen", "1012346 gelesen", "1012347 gelesen",
        "7777777 Fehler beim Lesen der Artikel: Seite kaputt"}},
      // Ctrl+C while the first page is read: the numbers it gave and those held back.
      {"numbers: Ctrl+C",
       ScriptedSource::End::kDone,
       1,
       {},
       {},
       kInterrupted,
       {"1012345" + not_done, "1012346" + not_done, "7777777" + not_done}},
      {"search: the shop's search fails",
       ScriptedSource::End::kDone,
       0,
       [](sim::FakeShop& shop) { shop.SetFault("/json/searchSuggestion", {.status = 503}); },
       {},
       kUnreachable,
       {"1012345" + search_failed, "1012346" + search_failed, "1012347" + search_failed}},
      {"search: Ctrl+C",
       ScriptedSource::End::kDone,
       0,
       [&](sim::FakeShop& shop) {
         shop.SetFault("/json/searchSuggestion", {.delay_ms = 200});
         shop.SetObserver(ctrl_c_at("/json/searchSuggestion"));
       },
       {},
       kInterrupted,
       {"1012345" + not_done, "1012346" + not_done, "1012347" + not_done}},
      {"pages: the shop fails the pages",
       ScriptedSource::End::kDone,
       0,
       [](sim::FakeShop& shop) { shop.SetFault("/artikel/*", {.status = 503}); },
       {},
       kOk,
       {"1012345 Status 503", "1012346 Status 503", "1012347 Status 503"}},
      {"pages: Ctrl+C",
       ScriptedSource::End::kDone,
       0,
       [&](sim::FakeShop& shop) {
         shop.SetFault("/artikel/*", {.delay_ms = 200});
         shop.SetObserver(ctrl_c_at("/artikel/"));
       },
       {},
       kInterrupted,
       {"1012345" + not_done, "1012346" + not_done, "1012347" + not_done}},
      {"writes: the ERP fails them",
       ScriptedSource::End::kDone,
       0,
       {},
       erp_fails,
       kOk,
       {"1012345 Status 500", "1012346 Status 500", "1012347 Status 500"}},
      {"writes: Ctrl+C",
       ScriptedSource::End::kDone,
       0,
       {},
       erp_ctrl_c,
       kInterrupted,
       {"1012345" + not_done, "1012346" + not_done, "1012347" + not_done}},
      {"writes: an exception",
       ScriptedSource::End::kDone,
       0,
       {},
       erp_throws,
       kSomeFailed,
       {"1012345 Fehler beim Schreiben der Artikel: Speicher voll",
        "1012346 Fehler beim Schreiben der Artikel: Speicher voll",
        "1012347 Fehler beim Schreiben der Artikel: Speicher voll"}},
      {"search: an exception",
       ScriptedSource::End::kDone,
       0,
       {},
       {},
       kSomeFailed,
       {"1012345 Fehler beim Suchen der Artikel: Speicher voll",
        "1012346 Fehler beim Suchen der Artikel: Speicher voll",
        "1012347 Fehler beim Suchen der Artikel: Speicher voll"},
       testing::Stage::kSearch},
      {"pages: an exception in the page reading",
       ScriptedSource::End::kDone,
       0,
       {},
       {},
       kSomeFailed,
       {"1012345 Fehler beim Lesen der Artikel: Speicher voll",
        "1012346 Fehler beim Lesen der Artikel: Speicher voll",
        "1012347 Fehler beim Lesen der Artikel: Speicher voll"},
       testing::Stage::kPages},
      {"pages: an exception in the collector",
       ScriptedSource::End::kDone,
       0,
       {},
       {},
       kSomeFailed,
       {"1012345 Fehler beim Lesen der Artikel: Speicher voll",
        "1012346 Fehler beim Lesen der Artikel: Speicher voll",
        "1012347 Fehler beim Lesen der Artikel: Speicher voll"},
       testing::Stage::kCollect},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shop.ClearFaults();
    shop.SetObserver({});
    if (c.shop) c.shop(shop);
    interrupt::detail::Begin("");
    ScriptedSource numbers({{"1012345", "1012346"}, {"1012347"}}, c.end, c.ctrl_c_at_call);
    // The stage throws once every number was given, so that each of them is in the run.
    testing::OnStageItem([&c, &numbers](testing::Stage stage) {
      if (c.throws_in != stage) return;
      numbers.WaitForEnd();
      throw std::runtime_error("Speicher voll");
    });
    const Ran r = Read(numbers, false, c.write);
    testing::OnStageItem({});
    const bool interrupted = interrupt::Requested();
    interrupt::detail::Begin("");
    shop.SetObserver({});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(interrupted, c.status == kInterrupted);
    EXPECT_EQ(r.results, c.rows);
  }
  shop.ClearFaults();
  ExpectSessionsClosed({});
}

// The ledger hands each row on once it and all before it are final, whatever order they
// end in, and a second row for a place is not taken; Close gives the rest their reason.
TEST(Ledger, RowsLeaveInTheOrderEnteredAndEachPlaceHasOne) {
  std::vector<std::string> out;
  Ledger ledger([&](batch::ArticleResult&& r) { out.push_back(r.number + " " + r.message); }, 4);
  const std::size_t a = ledger.Enter("1");
  const std::size_t b = ledger.Enter("2");
  const std::size_t c = ledger.Enter("3");
  ledger.Final(c, batch::Failed("", "drei"));
  ledger.Final(b, batch::Failed("", "zwei"));
  EXPECT_EQ(out, std::vector<std::string>{});
  ledger.Final(a, batch::Failed("", "eins"));
  ledger.Final(a, batch::Failed("", "noch einmal"));
  const std::size_t d = ledger.Enter("4");
  (void)ledger.Enter("5");
  ledger.Close("nicht bearbeitet");
  ledger.Final(d, batch::Failed("", "zu spät"));
  EXPECT_EQ(out, (std::vector<std::string>{"1 eins", "2 zwei", "3 drei", "4 nicht bearbeitet",
                                           "5 nicht bearbeitet"}));
  EXPECT_EQ(ledger.entered(), 5u);
  EXPECT_EQ(ledger.emitted(), 5u);
}

}  // namespace
}  // namespace orvandel::cli
