#include "cli/output.h"

#include <map>
#include <unordered_map>

#include "base/utf8.h"
#include "workflows/csv_file.h"

namespace orvandel::cli {

namespace {

using batch::ArticleResult;
using batch::Outcome;

void PrintResult(const Printer& p, const ArticleResult& r) {
  const std::string nr = "Artikel '" + r.number + "' ";
  switch (r.outcome) {
    case Outcome::kCreated:
      p.Line(p.Tag("OK", text::kGreen) + nr + "erstellt.");
      break;
    case Outcome::kUpdated:
      p.Line(p.Tag("OK", text::kGreen) + nr + "aktualisiert: " + text::Join(r.fields, " "));
      break;
    case Outcome::kUnchanged:
      p.Line(p.Tag("OK", text::kGreen) + nr + "unverändert.");
      break;
    case Outcome::kNew:
      p.Line(p.Tag("INFO", text::kYellow) + nr + "neu.");
      break;
    case Outcome::kChanges:
      p.Line(p.Tag("INFO", text::kYellow) + nr + "ändert:");
      for (const auto& c : r.changes) p.Line("\t" + c.field + ": " + c.before + " → " + c.after);
      break;
    case Outcome::kFailed:
      p.Line(p.Tag("X", text::kRed) + nr + "fehlgeschlagen: " + r.message);
      break;
    case Outcome::kNotFound:
      p.Line(p.Tag("X", text::kRed) + nr + "nicht gefunden.");
      break;
  }
}

void PrintSummary(const Printer& p, const std::vector<ArticleResult>& results) {
  if (results.empty()) return;
  std::map<Outcome, std::size_t> count;
  for (const auto& r : results) ++count[r.outcome];
  std::string line;
  for (const Outcome o : {Outcome::kCreated, Outcome::kUpdated, Outcome::kUnchanged, Outcome::kNew,
                          Outcome::kChanges, Outcome::kFailed, Outcome::kNotFound}) {
    if (count[o] == 0) continue;
    line += (line.empty() ? "" : ", ") + fmt::format("{} {}", count[o], batch::OutcomeWord(o));
  }
  p.Line(fmt::format("{} Artikel: {}.", results.size(), line));
}

int StatusOf(const std::vector<ArticleResult>& results) {
  for (const auto& r : results) {
    if (r.outcome == Outcome::kFailed || r.outcome == Outcome::kNotFound) return kSomeFailed;
  }
  return kOk;
}

// The report file through the durable writer; a failure makes the run fail.
int WriteReport(const Options& o, const Environment& env, const std::vector<ArticleResult>& results,
                int status) {
  if (o.report.empty()) return status;
  std::vector<std::vector<std::string>> rows = {{"ArtikelNr", "Ergebnis", "Felder", "Meldung"}};
  for (const auto& r : results) {
    rows.push_back({r.number, std::string(batch::OutcomeWord(r.outcome)), text::Join(r.fields, " "),
                    r.message});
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
           const std::vector<batch::Wanted>& wanted, std::vector<ArticleResult> results,
           int status) {
  std::unordered_map<std::string, std::size_t> order;
  for (std::size_t i = 0; i < wanted.size(); ++i) order.emplace(wanted[i].number, i);
  const auto rank = [&](const ArticleResult& r) {
    const auto it = order.find(r.number);
    return it == order.end() ? wanted.size() : it->second;
  };
  std::stable_sort(results.begin(), results.end(),
                   [&](const auto& a, const auto& b) { return rank(a) < rank(b); });
  for (const auto& r : results) PrintResult(p, r);
  PrintSummary(p, results);
  return WriteReport(o, env, results, std::max(status, StatusOf(results)));
}

}  // namespace orvandel::cli
