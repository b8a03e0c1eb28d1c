#include "cli/output.h"

#include <map>
#include <unordered_map>

#include "base/utf8.h"
#include "workflows/csv_file.h"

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

void PrintSummary(const Printer& p, const std::vector<ArticleResult>& results,
                  const std::string& made) {
  std::map<Outcome, std::size_t> count;
  for (const auto& r : results) ++count[r.outcome];
  std::string line;
  for (const Outcome o :
       {Outcome::kCreated, Outcome::kUpdated, Outcome::kUnchanged, Outcome::kNew, Outcome::kChanges,
        Outcome::kExported, Outcome::kIncomplete, Outcome::kPositioned, Outcome::kPlanned,
        Outcome::kMaybe, Outcome::kHeldBack, Outcome::kFailed, Outcome::kNotFound,
        Outcome::kNotInShop}) {
    if (count[o] == 0) continue;
    line += (line.empty() ? "" : ", ") + fmt::format("{} {}", count[o], batch::OutcomeWord(o));
  }
  std::string summary = fmt::format("{} Artikel", results.size());
  if (!line.empty()) summary += ": " + line;
  if (!made.empty()) summary += "; " + made;
  p.Line(summary + ".");
}

int StatusOf(const std::vector<ArticleResult>& results) {
  for (const auto& r : results) {
    if (r.outcome == Outcome::kFailed || r.outcome == Outcome::kNotFound ||
        r.outcome == Outcome::kMaybe || r.outcome == Outcome::kHeldBack ||
        r.outcome == Outcome::kIncomplete || !r.unread.empty()) {
      return kSomeFailed;
    }
  }
  return kOk;
}

// The report file through the durable writer; a failure makes the run fail.
int WriteReport(const Options& o, const Environment& env, const std::vector<ArticleResult>& results,
                int status) {
  if (o.report.empty()) return status;
  std::vector<std::vector<std::string>> rows = {{"ArtikelNr", "Ergebnis", "Felder", "Meldung"}};
  for (const auto& r : results) {
    std::string message = MessageOf(r);
    for (const auto& u : r.unread) message += (message.empty() ? "" : "; ") + u;
    rows.push_back(
        {r.number, std::string(batch::OutcomeWord(r.outcome)), text::Join(r.fields, " "), message});
  }
  const csvexport::FileResult written = csvexport::WriteRecordsFile(utf8::Path(o.report), rows);
  if (written.error) {
    env.err << "Der Bericht '" << o.report
            << "' kann nicht geschrieben werden: " << written.error.Text() << "\n";
    return status == kOk ? kSomeFailed : status;
  }
  return status;
}

}  // namespace

int Finish(const Options& o, const Environment& env, const Printer& p,
           const std::vector<std::string>& order, std::vector<ArticleResult> results, int status,
           const Made& made) {
  // The results arrive as the pieces were done, failures after the articles of their piece;
  // they are shown in the order the numbers were asked for.
  std::unordered_map<std::string, std::size_t> place;
  for (std::size_t i = 0; i < order.size(); ++i) place.emplace(order[i], i);
  const auto rank = [&](const ArticleResult& r) {
    const auto it = place.find(r.number);
    return it == place.end() ? order.size() : it->second;
  };
  std::stable_sort(results.begin(), results.end(),
                   [&](const auto& a, const auto& b) { return rank(a) < rank(b); });
  for (const auto& r : results) PrintResult(p, r);
  for (const auto& line : made.lines) p.Line(line);
  // A changed shop shows in the last lines, whatever else the run did.
  const std::vector<std::string> not_read = p.NotReadLines();
  for (const auto& line : not_read) p.Line(p.Tag("X", text::kRed) + line);
  PrintSummary(p, results, made.summary);
  if (!not_read.empty()) status = std::max(status, kSomeFailed);
  return WriteReport(o, env, results, std::max(status, StatusOf(results)));
}

}  // namespace orvandel::cli
