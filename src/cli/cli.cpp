#include "cli/cli.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <istream>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <thread>
#include <unordered_map>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "alltron/alltron.h"
#include "alltron/shop_run.h"
#include "base/console.h"
#include "base/text.h"
#include "configurator/configurator.h"
#include "proffix/article_mapping.h"
#include "proffix/document.h"
#include "proffix/lookups.h"
#include "workflows/article_import.h"
#include "workflows/batch.h"
#include "workflows/csv_export.h"
#include "workflows/csv_file.h"

namespace orvandel::cli {

namespace {

using batch::ArticleResult;
using batch::Outcome;

/// Thrown for a usage or configuration error: the message goes to standard error.
struct UsageError {
  std::string message;
};

/// Takes every byte and keeps none: the console of the workflows' own lines.
class Discard : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

/// The options of every command that works on articles.
struct Options {
  std::string config = std::string(configurator::kConfigFileName);
  std::string report;
  std::vector<std::string> numbers;
  std::vector<std::string> files;
  bool cart = false;
  bool dry_run = false;
  std::string fields;
  std::string type;
  std::string address_text;
  std::int64_t address = 0;
  bool free = false;
  std::string output = std::string(csvexport::kFileName);
};

std::optional<double> Quantity(std::string_view text) {
  const auto value = proffix::ReadDecimal(text::TrimSpace(text));
  if (!value || !(*value > 0)) return std::nullopt;
  return value;
}

// "NUMBER" or "NUMBER<sep>QTY"; where names the source for the message.
batch::Wanted ParseWanted(std::string_view item, char sep, const std::string& where) {
  batch::Wanted w;
  const auto at = item.find(sep);
  w.number = std::string(text::TrimSpace(item.substr(0, at)));
  if (w.number.empty()) throw UsageError{fmt::format("{}: Artikelnummer fehlt.", where)};
  if (at != std::string_view::npos) {
    const auto q = Quantity(item.substr(at + 1));
    if (!q) {
      throw UsageError{fmt::format("{}: ungültige Menge '{}' (eine Zahl grösser als 0).", where,
                                   std::string(text::TrimSpace(item.substr(at + 1))))};
    }
    w.quantity = *q;
  }
  return w;
}

void ReadList(std::istream& in, const std::string& name, std::vector<batch::Wanted>& out) {
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string_view trimmed = text::TrimSpace(line);
    if (trimmed.empty() || trimmed.starts_with('#')) continue;
    out.push_back(ParseWanted(trimmed, ';', fmt::format("--file {} Zeile {}", name, number)));
  }
}

std::vector<batch::Wanted> Wanted(const Options& o, std::istream& in) {
  std::vector<batch::Wanted> out;
  for (const auto& n : o.numbers) out.push_back(ParseWanted(n, ':', "Artikel '" + n + "'"));
  for (const auto& f : o.files) {
    if (f == "-") {
      ReadList(in, f, out);
      continue;
    }
    std::ifstream file(f, std::ios::binary);
    if (!file)
      throw UsageError{fmt::format("--file: die Datei '{}' kann nicht gelesen werden.", f)};
    ReadList(file, f, out);
  }
  // A number given twice is one article with the quantities added: the shop gives each page
  // once per session, and the document gets one position for it.
  std::vector<batch::Wanted> merged;
  std::unordered_map<std::string, std::size_t> at;
  for (auto& w : out) {
    const auto [it, first] = at.emplace(w.number, merged.size());
    if (first) {
      merged.push_back(std::move(w));
    } else {
      merged[it->second].quantity += w.quantity;
    }
  }
  out = std::move(merged);
  if (out.empty() && !o.cart) {
    throw UsageError{"Keine Artikel angegeben (Artikelnummern, --file oder --cart)."};
  }
  return out;
}

std::vector<std::string> Fields(const std::string& list) {
  std::vector<std::string> out;
  if (list.empty()) return out;
  const auto known = batch::ArticleMemberNames();
  std::string_view rest = list;
  while (true) {
    const auto comma = rest.find(',');
    const std::string name(text::TrimSpace(rest.substr(0, comma)));
    if (std::find(known.begin(), known.end(), name) == known.end()) {
      throw UsageError{fmt::format("--fields: unbekanntes Feld '{}' des Artikels.", name)};
    }
    out.push_back(name);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

// Reads the configuration file and checks the sections the command needs; a gap is a usage
// error naming the entry. Nothing is ever written back.
void LoadConfig(const Options& o, bool erp, bool documents) {
  configurator::ResetStore();
  if (const Error err = configurator::ReadConfigFile(o.config)) {
    throw UsageError{
        fmt::format("Die Konfiguration '{}' kann nicht gelesen werden: {}", o.config, err.Text())};
  }
  std::vector<Error> checks;
  if (erp) checks.push_back(configurator::CheckProffixConfig());
  checks.push_back(configurator::CheckArtikelConfig());  // the mapping's defaults
  if (documents) checks.push_back(configurator::CheckDokumentConfig());
  for (const auto& e : checks) {
    if (e) throw UsageError{fmt::format("Konfiguration '{}': {}", o.config, e.Text())};
  }
}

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
  void Line(const std::string& line) const { env_.out << line << "\n" << std::flush; }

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
  /// Ends the bar's line once anything was drawn.
  void Close() {
    std::lock_guard lock(mutex_);
    if (drawn_) env_.err << "\n" << std::flush;
    drawn_ = false;
  }

 private:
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
  std::mutex mutex_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::size_t total_ = 0;
  std::size_t done_ = 0;
  bool drawn_ = false;
};

std::string JoinBlank(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : " ") + n;
  return out;
}

void PrintResult(const Printer& p, const ArticleResult& r) {
  const std::string nr = "Artikel '" + r.number + "' ";
  switch (r.outcome) {
    case Outcome::kCreated:
      p.Line(p.Tag("OK", text::kGreen) + nr + "erstellt.");
      break;
    case Outcome::kUpdated:
      p.Line(p.Tag("OK", text::kGreen) + nr + "aktualisiert: " + JoinBlank(r.fields));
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
    rows.push_back(
        {r.number, std::string(batch::OutcomeWord(r.outcome)), JoinBlank(r.fields), r.message});
  }
  const csvexport::FileResult written = csvexport::WriteRecordsFile(o.report, rows);
  if (written.error) {
    env.err << "Der Bericht '" << o.report
            << "' kann nicht geschrieben werden: " << written.error.Text() << "\n";
    return status == kOk ? kSomeFailed : status;
  }
  return status;
}

/// A part of the articles asked for as read from the shop: the articles with the number
/// each was asked for by, and the results of those that could not be read.
struct Piece {
  std::vector<alltron::ArtikelAlltron> articles;
  std::vector<std::string> given;
  std::vector<ArticleResult> results;  ///< not found, page not read or incomplete
};

/// Articles per piece: two rounds of pages. The ERP works on one piece while the shop reads
/// the next, and the last piece is all the ERP still has to do once the pages are read.
constexpr std::size_t kPieceSize = 2 * static_cast<std::size_t>(alltron::kShopParallelism);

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

ArticleResult FailedResult(std::string number, std::string message) {
  ArticleResult r;
  r.number = std::move(number);
  r.outcome = Outcome::kFailed;
  r.message = std::move(message);
  return r;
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
    piece.results.push_back(FailedResult(NumberOf(f, entries), f.reason));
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

/// What a command does with the articles read: start runs after the shop login and before
/// the first page (a message from it, the ERP login's failure, ends the run unread);
/// consume gets the pieces in turn on a second thread while the next ones are read.
struct Work {
  std::function<std::string()> start;
  std::function<void(Piece&)> consume;
};

// Reads the articles asked for (and the cart's) piece by piece in the shop session of the
// menus: the verified login, the pages, the logout. kUnreachable, with the reason on
// standard error, when the shop or the ERP could not be used; a search that failed halfway
// leaves the numbers not yet searched failed with its reason.
int ReadPieces(const Options& o, const Environment& env, Printer& printer,
               const std::vector<batch::Wanted>& wanted, bool complete_only, const Work& work) {
  const std::string& base = env.shop_base_url;
  std::string problem;
  const Error login_err = alltron::RunShopSessionOrError(
      base, configurator::GetAlltronUser(), configurator::GetAlltronPassword(),
      alltron::ShopLogout::kYes, [&](const alltron::ShopLogin& login) {
        if (work.start) problem = work.start();
        if (!problem.empty()) return;
        std::vector<alltron::FullQueryUrls> cart;
        if (o.cart) cart = alltron::SuggestionUrls(base, menu::CartRecords(base, login));
        printer.Total(wanted.size() + cart.size());
        PieceQueue queue;
        std::jthread consumer([&] {
          while (auto piece = queue.Pop()) work.consume(*piece);
        });
        for (std::size_t at = 0; at < wanted.size(); at += kPieceSize) {
          const auto from = wanted.begin() + static_cast<std::ptrdiff_t>(at);
          const std::vector<batch::Wanted> part(
              from, from + static_cast<std::ptrdiff_t>(std::min(kPieceSize, wanted.size() - at)));
          auto [resolved, err] = batch::ResolveNumbers(base, part);
          if (err) {
            problem = "Die Suche bei Alltron ist fehlgeschlagen: " + err.Text();
            Piece rest;
            for (auto w = from; w != wanted.end(); ++w) {
              rest.results.push_back(FailedResult(w->number, problem));
            }
            queue.Push(std::move(rest));
            break;
          }
          queue.Push(ReadPiece(login, alltron::SuggestionUrls(base, resolved.records),
                               std::move(resolved.not_found), complete_only));
        }
        for (std::size_t at = 0; at < cart.size() && problem.empty(); at += kPieceSize) {
          const auto from = cart.begin() + static_cast<std::ptrdiff_t>(at);
          queue.Push(ReadPiece(
              login,
              {from, from + static_cast<std::ptrdiff_t>(std::min(kPieceSize, cart.size() - at))},
              {}, complete_only));
        }
        queue.Close();
      });
  printer.Close();
  if (login_err) problem = login_err.Text();
  if (problem.empty()) return kOk;
  env.err << problem << "\n";
  return kUnreachable;
}

/// The ERP client of a command, logged in, or the line that says why the login failed.
struct ErpLoginResult {
  erprest::Client client;
  std::string problem;  ///< empty after a login
};

ErpLoginResult ErpLogin(const std::vector<std::string>& modules) {
  auto [client, connect_err] = proffix::Connect(modules);
  if (connect_err) return {client, "Fehler beim Login der REST-API: " + connect_err.Text()};
  if (const Error err = client.Login()) {
    return {client, "Fehler beim Login der REST-API: " + err.Text()};
  }
  return {client, ""};
}

/// An ERP session opened by a command's start and closed when the command ends.
struct ErpSession {
  erprest::Client client;
  bool open = false;

  std::string Open(const std::vector<std::string>& modules) {
    ErpLoginResult login = ErpLogin(modules);
    client = std::move(login.client);
    open = login.problem.empty();
    return login.problem;
  }
  void Close() {
    if (open) client.Logout();
    open = false;
  }
  ~ErpSession() { Close(); }
};

// Imports a piece's articles through the ERP session; their results by the number as given
// (the ERP has it as the page gives it, as from the menu).
void ImportPiece(const ErpSession& erp, Printer& p, const Piece& piece,
                 const std::vector<std::string>& fields, bool dry_run,
                 std::vector<ArticleResult>& results) {
  auto imported = batch::ImportArticles(erp.client, piece.articles, fields, dry_run,
                                        [&p](std::size_t, std::size_t) { p.Done(1); });
  for (std::size_t i = 0; i < imported.size(); ++i) {
    imported[i].number = piece.given[i];
    results.push_back(std::move(imported[i]));
  }
}

// Puts a piece's failures after the results.
void TakeFailures(Printer& p, Piece& piece, std::vector<ArticleResult>& results) {
  p.Done(piece.results.size());
  for (auto& r : piece.results) results.push_back(std::move(r));
}

// The results in the order the articles were asked for, the cart's after them; printed,
// summed up and reported.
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

int Import(const Options& o, const Environment& env, Printer& p) {
  const auto fields = Fields(o.fields);
  LoadConfig(o, true, false);
  const std::vector<batch::Wanted> wanted = Wanted(o, env.in);
  std::vector<ArticleResult> results;
  ErpSession erp;
  const Work work{[&] { return erp.Open({"LAG"}); },
                  [&](Piece& piece) {
                    ImportPiece(erp, p, piece, fields, o.dry_run, results);
                    TakeFailures(p, piece, results);
                  }};
  const int status = ReadPieces(o, env, p, wanted, true, work);
  if (status != kOk && results.empty()) return status;
  return Finish(o, env, p, wanted, std::move(results), status);
}

// The document of the articles; free positions carry the quantities asked for too.
proffix::ProDokument DocumentOf(const Options& o,
                                const std::vector<alltron::ArtikelAlltron>& articles) {
  if (!o.free) return proffix::CastToOfferteArtikel(articles, o.type, o.address);
  proffix::ProDokument doc = proffix::CastToOfferteFreePosition(articles, o.type, o.address);
  for (std::size_t i = 0; i < doc.Positionen.size() && i < articles.size(); ++i) {
    doc.Positionen[i].Menge = articles[i].Menge;
  }
  return doc;
}

int Document(const Options& o, const Environment& env, Printer& p) {
  LoadConfig(o, true, true);
  const std::vector<batch::Wanted> wanted = Wanted(o, env.in);
  std::vector<alltron::ArtikelAlltron> articles;
  std::vector<ArticleResult> results;
  ErpSession erp;
  Work work;
  // As in the menu every article goes into the article master first; a dry run sends nothing.
  if (!o.dry_run) work.start = [&] { return erp.Open({"LAG"}); };
  work.consume = [&](Piece& piece) {
    if (o.dry_run) {
      p.Done(piece.articles.size());
    } else {
      ImportPiece(erp, p, piece, {}, false, results);
    }
    TakeFailures(p, piece, results);
    for (auto& a : piece.articles) articles.push_back(std::move(a));
  };
  const int read = ReadPieces(o, env, p, wanted, true, work);
  if (read != kOk) {
    return results.empty() ? read : Finish(o, env, p, wanted, std::move(results), read);
  }
  if (articles.empty()) return Finish(o, env, p, wanted, std::move(results), kSomeFailed);
  const proffix::ProDokument doc = DocumentOf(o, articles);
  if (o.dry_run) {
    for (const auto& pos : doc.Positionen) {
      const std::string nr(text::TrimSpace(pos.Artikel.ArtikelNr.empty() ? pos.Bezeichnung1
                                                                         : pos.Artikel.ArtikelNr));
      p.Line(fmt::format("Position {}: {} Menge {}", pos.PositionNr, nr,
                         text::FormatFloatV(pos.Menge)));
    }
    return Finish(o, env, p, wanted, std::move(results), kOk);
  }
  erp.Close();  // the document has its own session
  auto [number, status, err] = proffix::PostDocument(doc);
  int code = kOk;
  if (!err && status == 201) {
    p.Line(p.Tag("OK", text::kGreen) +
           fmt::format("Das Dokument '{} {}' wurde erfolgreich erstellt.", o.type, number));
  } else {
    p.Line(p.Tag("X", text::kRed) +
           fmt::format("Fehler beim Erstellen des Dokuments in PROFFIX: {} ",
                       err ? err.Text() : "Status " + std::to_string(status)));
    if (err.unanswered()) {
      // The post went out and no answer came: it is not sent again.
      p.Line(p.Tag("X", text::kRed) +
             fmt::format("PROFFIX hat nicht geantwortet: Das Dokument vom Typ '{}' für die "
                         "Adresse {} wurde vielleicht erstellt, vielleicht nicht. Bitte in "
                         "PROFFIX nachsehen, bevor Sie es noch einmal erstellen.",
                         o.type, o.address));
    }
    code = kSomeFailed;
  }
  return Finish(o, env, p, wanted, std::move(results), code);
}

int Export(const Options& o, const Environment& env, Printer& p) {
  LoadConfig(o, false, false);
  const std::vector<batch::Wanted> wanted = Wanted(o, env.in);
  std::vector<std::vector<std::string>> rows = {csvexport::Header()};
  std::vector<ArticleResult> results;
  const Work work{
      {}, [&](Piece& piece) {
        for (std::size_t i = 0; i < piece.articles.size(); ++i) {
          rows.push_back(csvexport::Record(proffix::CastAlltronArtikel(piece.articles[i])));
          ArticleResult r;
          r.number = piece.given[i];
          r.outcome = Outcome::kCreated;
          results.push_back(std::move(r));
        }
        p.Done(piece.articles.size());
        TakeFailures(p, piece, results);
      }};
  const int read = ReadPieces(o, env, p, wanted, false, work);
  // A shop that failed halfway leaves the last good export as it is.
  if (read != kOk) {
    return results.empty() ? read : Finish(o, env, p, wanted, std::move(results), read);
  }
  const std::size_t count = rows.size() - 1;
  if (count == 0) {
    // A file with the header alone would replace the last good export for nothing.
    env.err << "Der Shop hat keinen der Artikel geliefert; '" << o.output
            << "' bleibt unverändert.\n";
    return Finish(o, env, p, wanted, std::move(results), kSomeFailed);
  }
  const csvexport::FileResult written = csvexport::WriteRecordsFile(o.output, rows);
  if (written.error) {
    env.err << "Die Datei '" << o.output
            << "' kann nicht geschrieben werden: " << written.error.Text() << "\n";
    return Finish(o, env, p, wanted, std::move(results), kSomeFailed);
  }
  p.Line(fmt::format("{} Artikel erfolgreich in CSV '{}' geschrieben.", count, o.output));
  return Finish(o, env, p, wanted, std::move(results), kOk);
}

int Check(const Options& o, const Environment& env, const Printer& p) {
  configurator::ResetStore();
  if (const Error err = configurator::ReadConfigFile(o.config)) {
    throw UsageError{
        fmt::format("Die Konfiguration '{}' kann nicht gelesen werden: {}", o.config, err.Text())};
  }
  int code = kOk;
  const Result<const char*> checks[] = {{"PROFFIX", configurator::CheckProffixConfig()},
                                        {"Alltron", configurator::CheckAlltronConfig()},
                                        {"Standard.Dokument", configurator::CheckDokumentConfig()},
                                        {"Standard.Artikel", configurator::CheckArtikelConfig()}};
  for (const auto& [section, e] : checks) {
    if (e) {
      p.Line(p.Tag("X", text::kRed) + e.Text());
      env.err << "Konfiguration '" << o.config << "': " << e.Text() << "\n";
      code = kUsage;
    } else {
      p.Line(p.Tag("OK", text::kGreen) + section);
    }
  }
  if (code != kOk) return code;
  const ErpLoginResult login = ErpLogin({});
  if (!login.problem.empty()) {
    p.Line(p.Tag("X", text::kRed) + login.problem);
    return kUnreachable;
  }
  login.client.Logout();
  p.Line(p.Tag("OK", text::kGreen) + "Angemeldet an PROFFIX REST-API");
  return kOk;
}

void AddArticles(CLI::App& cmd, Options& o) {
  cmd.add_option("ARTICLES", o.numbers, "Artikelnummern, je mit :MENGE");
  cmd.add_option("--file", o.files, "Liste, ein Artikel pro Zeile (- liest die Eingabe)");
  cmd.add_flag("--cart", o.cart, "die Zeilen des Alltron-Warenkorbs");
}

void AddCommon(CLI::App& cmd, Options& o) {
  cmd.add_option("--config", o.config, "Konfigurationsdatei");
  cmd.add_option("--report", o.report, "Bericht als CSV");
}

// CLI11's own texts are English; those a user meets get a German one. The option's name
// stands at the start of the message ("--file: 1 required TEXT missing").
std::string ParseErrorText(const CLI::ParseError& e) {
  const std::string what = e.what();
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr) {
    std::string name = what.substr(0, what.find(':'));
    if (const auto to = what.find(" arguments to "); to != std::string::npos) {
      name = what.substr(to + 14, what.find(',', to) - to - 14);
    }
    if (what.find("flag override") != std::string::npos) {
      return fmt::format("{} nimmt keinen Wert.", name.substr(0, name.find(' ')));
    }
    if (what.find("At Most") != std::string::npos || what.find("exactly") != std::string::npos) {
      return fmt::format("{} ist mehr als einmal angegeben.", name);
    }
    return fmt::format("{} braucht einen Wert.", name);
  }
  return what;
}

// The checks CLI11 would make with English texts: words and options no command knows, and
// the document's required options. Empty when all is well.
std::string WrongArguments(const CLI::App& app, const CLI::App& document, Options& o) {
  for (const std::string& extra : app.remaining(true)) {
    if (extra.starts_with('-')) return fmt::format("unbekannte Option '{}'.", extra);
    return fmt::format("unbekannter Befehl '{}'.", extra);
  }
  if (!document.parsed()) return {};
  if (o.type.empty()) return "--type fehlt: der Dokumenttyp (z. B. OF).";
  if (o.address_text.empty()) return "--address fehlt: die Adressnummer des Kunden.";
  const std::string& text = o.address_text;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), o.address);
  if (error != std::errc() || end != text.data() + text.size() || o.address < 1) {
    return fmt::format("--address: ungültige Adressnummer '{}' (eine ganze Zahl ab 1).", text);
  }
  return {};
}

}  // namespace

std::string Usage() {
  return "Aufruf:\n"
         "  orvandel                     startet das Menü\n"
         "  orvandel --help | -h         zeigt diese Hilfe\n"
         "  orvandel --version | -V      zeigt die Version\n"
         "  orvandel import   [--dry-run] [--fields F1,F2,...] [ARTIKEL]\n"
         "  orvandel document --type TYP --address NR [--free] [--dry-run] [ARTIKEL]\n"
         "  orvandel export   [--output DATEI] [ARTIKEL]\n"
         "  orvandel check\n"
         "\n"
         "ARTIKEL: Artikelnummern von Alltron, je mit Menge als NUMMER:MENGE;\n"
         "  --file DATEI   ein Artikel pro Zeile (NUMMER oder NUMMER;MENGE), - liest die Eingabe\n"
         "  --cart         die Zeilen des Alltron-Warenkorbs\n"
         "\n"
         "Optionen für alle Befehle:\n"
         "  --config DATEI   Konfiguration (Standard: config-alltron.json)\n"
         "  --report DATEI   Bericht als CSV (ArtikelNr,Ergebnis,Felder,Meldung)\n"
         "\n"
         "  --dry-run        zeigt, was geändert würde, und schreibt nichts\n"
         "  --fields         aktualisiert nur diese Felder (ArtikelNr immer)\n"
         "  --free           Artikel als freie Positionen\n"
         "\n"
         "Exit-Status: 0 alles erfolgreich, 1 Artikel fehlgeschlagen oder nicht gefunden,\n"
         "  2 Aufruf oder Konfiguration fehlerhaft, 3 PROFFIX oder Alltron nicht erreichbar.\n";
}

int Run(const std::vector<std::string>& args, const Environment& env) {
  Options o;
  bool help = false;
  bool version = false;
  CLI::App app("orvandel");
  app.set_help_flag();
  app.add_flag("-h,--help", help);
  app.add_flag("-V,--version", version);
  CLI::App* import = app.add_subcommand("import");
  CLI::App* document = app.add_subcommand("document");
  CLI::App* exporting = app.add_subcommand("export");
  CLI::App* check = app.add_subcommand("check");
  for (CLI::App* cmd : {import, document, exporting, check}) {
    cmd->set_help_flag();
    cmd->add_flag("-h,--help", help);
    AddCommon(*cmd, o);
  }
  for (CLI::App* cmd : {import, document, exporting}) AddArticles(*cmd, o);
  import->add_flag("--dry-run", o.dry_run);
  import->add_option("--fields", o.fields);
  document->add_option("--type", o.type);
  document->add_option("--address", o.address_text);
  document->add_flag("--free", o.free);
  document->add_flag("--dry-run", o.dry_run);
  exporting->add_option("--output", o.output);
  app.require_subcommand(0, 1);
  // Unknown words and options are named by our own German message below.
  app.allow_extras();
  for (CLI::App* cmd : {import, document, exporting, check}) cmd->allow_extras();

  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    if (help || version) {
      // --help and --version answer even beside other arguments.
    } else {
      env.err << "Fehler im Aufruf: " << ParseErrorText(e) << "\n"
              << "Hilfe mit: orvandel --help\n";
      return kUsage;
    }
  }
  std::string wrong;
  if (!help && !version) wrong = WrongArguments(app, *document, o);
  if (!wrong.empty()) {
    env.err << "Fehler im Aufruf: " << wrong << "\n"
            << "Hilfe mit: orvandel --help\n";
    return kUsage;
  }
  if (help) {
    env.out << Usage() << std::flush;
    return kOk;
  }
  if (version) {
    env.out << "orvandel " << env.version << "\n" << std::flush;
    return kOk;
  }

  // The workflows' own lines (progress, logins) are not part of the command line's output.
  std::istringstream no_input;
  Discard discard;
  std::ostream quiet(&discard);
  Printer printer(env);
  try {
    console::ScopedConsole scoped(no_input, quiet, quiet);
    if (import->parsed()) return Import(o, env, printer);
    if (document->parsed()) return Document(o, env, printer);
    if (exporting->parsed()) return Export(o, env, printer);
    if (check->parsed()) return Check(o, env, printer);
  } catch (const UsageError& e) {
    env.err << e.message << "\n";
    return kUsage;
  }
  env.err << "Kein Befehl angegeben.\nHilfe mit: orvandel --help\n";
  return kUsage;
}

}  // namespace orvandel::cli
