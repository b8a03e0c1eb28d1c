#include "cli/pipeline.h"

#include <gtest/gtest.h>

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
      if (end_ == End::kThrow) throw std::runtime_error("Seite kaputt");
      if (end_ == End::kError) return {{}, Error("Die Artikelliste ist nicht lesbar")};
      return {{}, Error()};
    }
    EXPECT_LE(pages_[at_].size(), most);
    std::vector<batch::Wanted> out;
    for (const auto& n : pages_[at_]) out.push_back({n, 1});
    ++at_;
    return {std::move(out), Error()};
  }
  std::vector<std::string> Held() override { return {"7777777"}; }

  std::size_t calls = 0;

 private:
  std::vector<std::vector<std::string>> pages_;
  End end_;
  std::size_t ctrl_c_at_call_;
  std::size_t at_ = 0;
};

class PipelineTest : public testsupport::WorkflowTest {
 public:
  struct Ran {
    int status;
    std::string err;
    std::vector<std::string> order;
    std::vector<std::string> results;  ///< "number outcome" of each result handed on
  };

  Ran Read(NumberSource& numbers, bool throw_in_consume = false) {
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    const Environment env{shop.BaseUrl(), "9.8.7", in, out, err, false, false};
    Printer printer(env);
    Ran ran{};
    const Work work{{}, [&](Piece& piece) {
                      if (throw_in_consume) throw std::runtime_error("Speicher voll");
                      for (const auto& n : piece.given) ran.results.push_back(n + " gelesen");
                      for (const auto& r : piece.results) {
                        ran.results.push_back(r.number + " " + r.message);
                      }
                    }};
    ran.status = ReadPieces(env, printer, numbers, {false, false}, work, ran.order);
    ran.err = err.str();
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
            (std::vector<std::string>{"1012346 abgebrochen mit Ctrl+C, nicht bearbeitet",
                                      "1012345 abgebrochen mit Ctrl+C, nicht bearbeitet",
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
  for (int n = 1012345; n <= 1012354; ++n) wanted.push_back({std::to_string(n), 1});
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

}  // namespace
}  // namespace orvandel::cli
