#include "cli/output.h"

#include <algorithm>

#include "base/csv.h"

#include "base/utf8.h"

namespace orvandel::cli {

namespace {

using batch::ArticleResult;
using batch::Outcome;

// The message, and the number the ERP holds the article by when it is not the page's.
std::string MessageOf(const ArticleResult& r) {
  if (r.held_as.empty()) return r.message;
  const std::string held = "in PROFFIX als '" + r.held_as + "', ohne das Leerzeichen davor";
  return r.message.empty() ? held : r.message + "; " + held;
}

// The article's line: the outcome's word, and what the message adds to it. A field its page
// did not show is named after the word, and the line is red.
void PrintResult(const Printer& p, const ArticleResult& r) {
  const std::string nr = "Artikel '" + r.number + "' ";
  const std::string word(batch::OutcomeWord(r.outcome));
  const std::string message = MessageOf(r);
  const std::string note = message.empty() ? "." : " (" + message + ").";
  const std::string held_as = r.held_as.empty() ? "" : " (" + message + ")";
  const std::string unread = r.unread.empty() ? "" : "; " + text::Join(r.unread, ", ");
  const auto tag = [&](std::string_view w, int colour) {
    return r.unread.empty() ? p.Tag(w, colour) : p.Tag("X", text::kRed);
  };
  switch (r.outcome) {
    case Outcome::kCreated:
    case Outcome::kExported:
      p.Line(tag("OK", text::kGreen) + nr + word + unread + note);
      break;
    case Outcome::kUpdated:
      p.Line(tag("OK", text::kGreen) + nr + "aktualisiert: " + text::Join(r.fields, " ") + unread +
             held_as);
      break;
    case Outcome::kUnchanged:
      p.Line(tag("OK", text::kGreen) + nr + "unverändert" + unread + held_as + ".");
      break;
    case Outcome::kPositioned:
      p.Line(tag("OK", text::kGreen) + nr + word + ": " + message + unread + ".");
      break;
    case Outcome::kNew:
      p.Line(tag("INFO", text::kYellow) + nr + word + unread + note);
      break;
    case Outcome::kPlanned:
      p.Line(tag("INFO", text::kYellow) + nr + word + ": " + r.message + unread + ".");
      break;
    case Outcome::kChanges:
      p.Line(tag("INFO", text::kYellow) + nr + "ändert" + unread + held_as + ":");
      for (const auto& c : r.changes) p.Line("\t" + c.field + ": " + c.before + " → " + c.after);
      break;
    case Outcome::kIncomplete:
      p.Line(p.Tag("X", text::kRed) + nr + word + note);
      break;
    case Outcome::kHeldBack:
      // What was written besides (or, in a dry run, would change) follows the prices.
      if (!r.changes.empty()) {
        p.Line(p.Tag("X", text::kRed) + nr + word + ": " + message + unread + "; ändert:");
        for (const auto& c : r.changes) p.Line("\t" + c.field + ": " + c.before + " → " + c.after);
      } else if (!r.fields.empty()) {
        p.Line(p.Tag("X", text::kRed) + nr + word + ": " + message + unread +
               "; aktualisiert: " + text::Join(r.fields, " "));
      } else {
        p.Line(p.Tag("X", text::kRed) + nr + word + ": " + message + unread +
               "; sonst unverändert.");
      }
      break;
    case Outcome::kMaybe:
      // The message says it may have been written ("vielleicht erstellt, ...").
      p.Line(p.Tag("X", text::kRed) + nr + message + unread + ".");
      break;
    case Outcome::kFailed:
      p.Line(p.Tag("X", text::kRed) + nr + "fehlgeschlagen: " + message);
      break;
    case Outcome::kNotFound:
      p.Line(p.Tag("X", text::kRed) + nr + "nicht gefunden.");
      break;
    case Outcome::kNotInShop:
      p.Line(p.Tag("INFO", text::kYellow) + nr + "nicht im Shop.");
      break;
  }
}

bool Fails(const ArticleResult& r) {
  return r.outcome == Outcome::kFailed || r.outcome == Outcome::kNotFound ||
         r.outcome == Outcome::kMaybe || r.outcome == Outcome::kHeldBack ||
         r.outcome == Outcome::kIncomplete || !r.unread.empty();
}

constexpr Outcome kSummaryOrder[] = {
    Outcome::kCreated,  Outcome::kUpdated,  Outcome::kUnchanged,  Outcome::kNew,
    Outcome::kChanges,  Outcome::kExported, Outcome::kIncomplete, Outcome::kPositioned,
    Outcome::kPlanned,  Outcome::kMaybe,    Outcome::kHeldBack,   Outcome::kFailed,
    Outcome::kNotFound, Outcome::kNotInShop};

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
  failed_ = failed_ || Fails(r);
  std::string message = MessageOf(r);
  for (const auto& u : r.unread) message += (message.empty() ? "" : "; ") + u;
  Report(
      {r.number, std::string(batch::OutcomeWord(r.outcome)), text::Join(r.fields, " "), message});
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
  // A changed shop shows in the last lines, whatever else the run did.
  const std::vector<std::string> not_read = p_.NotReadLines();
  for (const auto& line : not_read) p_.Line(p_.Tag("X", text::kRed) + line);
  if (!not_read.empty()) failed_ = true;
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
