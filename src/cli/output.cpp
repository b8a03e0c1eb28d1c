#include "cli/output.h"

#include <algorithm>

#include "base/csv.h"

#include "base/utf8.h"

namespace orvandel::cli {

namespace {

using batch::ArticleResult;
using batch::Outcome;

// The article's line: the outcome's word, and what the message adds to it.
void PrintResult(const Printer& p, const ArticleResult& r) {
  const std::string nr = "Artikel '" + r.number + "' ";
  const std::string word(batch::OutcomeWord(r.outcome));
  const std::string note = r.message.empty() ? "." : " (" + r.message + ").";
  switch (r.outcome) {
    case Outcome::kCreated:
    case Outcome::kExported:
      p.Line(p.Tag("OK", text::kGreen) + nr + word + note);
      break;
    case Outcome::kUpdated:
      p.Line(p.Tag("OK", text::kGreen) + nr + "aktualisiert: " + text::Join(r.fields, " "));
      break;
    case Outcome::kUnchanged:
      p.Line(p.Tag("OK", text::kGreen) + nr + "unverändert.");
      break;
    case Outcome::kPositioned:
      p.Line(p.Tag("OK", text::kGreen) + nr + word + ": " + r.message + ".");
      break;
    case Outcome::kNew:
      p.Line(p.Tag("INFO", text::kYellow) + nr + word + note);
      break;
    case Outcome::kPlanned:
      p.Line(p.Tag("INFO", text::kYellow) + nr + word + ": " + r.message + ".");
      break;
    case Outcome::kChanges:
      p.Line(p.Tag("INFO", text::kYellow) + nr + "ändert:");
      for (const auto& c : r.changes) p.Line("\t" + c.field + ": " + c.before + " → " + c.after);
      break;
    case Outcome::kMaybe:
      // The message says it may have been written ("vielleicht erstellt, ...").
      p.Line(p.Tag("X", text::kRed) + nr + r.message + ".");
      break;
    case Outcome::kFailed:
      p.Line(p.Tag("X", text::kRed) + nr + "fehlgeschlagen: " + r.message);
      break;
    case Outcome::kNotFound:
      p.Line(p.Tag("X", text::kRed) + nr + "nicht gefunden.");
      break;
    case Outcome::kNotInShop:
      p.Line(p.Tag("INFO", text::kYellow) + nr + "nicht im Shop.");
      break;
  }
}

bool Fails(Outcome outcome) {
  return outcome == Outcome::kFailed || outcome == Outcome::kNotFound || outcome == Outcome::kMaybe;
}

constexpr Outcome kSummaryOrder[] = {Outcome::kCreated,    Outcome::kUpdated,  Outcome::kUnchanged,
                                     Outcome::kNew,        Outcome::kChanges,  Outcome::kExported,
                                     Outcome::kPositioned, Outcome::kPlanned,  Outcome::kMaybe,
                                     Outcome::kFailed,     Outcome::kNotFound, Outcome::kNotInShop};

}  // namespace

void Rows::Add(ArticleResult r) {
  ++count_;
  ++by_outcome_[static_cast<std::size_t>(r.outcome)];
  if (hold_) {
    held_.push_back(std::move(r));
    return;
  }
  Show(r);
}

Rows::Rows(const Options& o, const Environment& env, const Printer& p, bool hold)
    : o_(o), env_(env), p_(p), hold_(hold) {}

// Without Finish (a run that ended before its first row) the report is not written.
Rows::~Rows() = default;

void Rows::Show(const ArticleResult& r) {
  PrintResult(p_, r);
  failed_ = failed_ || Fails(r.outcome);
  Report(
      {r.number, std::string(batch::OutcomeWord(r.outcome)), text::Join(r.fields, " "), r.message});
}

void Rows::OpenReport() {
  // A link planted at the report's name is replaced, never written through.
  atomic_file::Options options;
  options.follow_link = false;
  report_ = std::make_unique<atomic_file::Growing>(o_.report, options);
  std::string header;
  csv::AppendRecord(header, {"ArtikelNr", "Ergebnis", "Felder", "Meldung"});
  report_->Append(header);
}

void Rows::Report(const std::vector<std::string>& record) {
  if (o_.report.empty()) return;
  if (!report_) OpenReport();
  std::string line;
  csv::AppendRecord(line, record);
  report_->Append(line);
}

int Rows::Finish(int status, const Made& made) {
  if (hold_) {
    // The command's last step may have changed the words, so they are counted again here.
    std::fill(by_outcome_.begin(), by_outcome_.end(), 0);
    for (const auto& r : held_) {
      ++by_outcome_[static_cast<std::size_t>(r.outcome)];
      Show(r);
    }
  }
  for (const auto& line : made.lines) p_.Line(line);
  std::string counted;
  for (const Outcome o : kSummaryOrder) {
    const std::size_t n = by_outcome_[static_cast<std::size_t>(o)];
    if (n == 0) continue;
    counted += (counted.empty() ? "" : ", ") + fmt::format("{} {}", n, batch::OutcomeWord(o));
  }
  std::string summary = fmt::format("{} Artikel", count_);
  if (!counted.empty()) summary += ": " + counted;
  if (!made.summary.empty()) summary += "; " + made.summary;
  p_.Line(summary + ".");
  status = std::max(status, failed_ ? kSomeFailed : kOk);
  if (o_.report.empty()) return status;
  if (!report_) OpenReport();
  const atomic_file::Outcome written =
      report_->started().error ? report_->started() : report_->Commit();
  if (written.error) {
    const bool writing = written.step == atomic_file::Step::kWrite;
    env_.err << "Der Bericht '" << o_.report << "' kann nicht geschrieben werden: "
             << fmt::format("{} {}: {}", writing ? "write" : "open",
                            utf8::Path(o_.report).filename().string(), written.code.message())
             << "\n";
    return status == kOk ? kSomeFailed : status;
  }
  return status;
}

}  // namespace orvandel::cli
