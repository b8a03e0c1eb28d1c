#include "cli/commands.h"

#include <fmt/format.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "alltron/alltron.h"
#include "alltron/shop_run.h"
#include "base/interrupt.h"
#include "base/text.h"
#include "base/utf8.h"
#include "configurator/checks.h"
#include "configurator/record.h"
#include "proffix/article_list.h"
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

/// A part of the articles asked for as read from the shop: the articles with the number
/// each was asked for by, and the results of those that could not be read.
struct Piece {
  std::vector<alltron::ArtikelAlltron> articles;
  std::vector<std::string> given;
  std::vector<ArticleResult> results;  ///< not found, page not read or incomplete
  std::size_t not_done = 0;            ///< of the results: not done after Ctrl+C
};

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

/// The result of each article not yet at work when Ctrl+C came.
constexpr std::string_view kNotDone = "abgebrochen mit Ctrl+C, nicht bearbeitet";

/// The numbers, each failed with the reason, as a piece of their own.
Piece FailedPiece(const std::vector<std::string>& numbers, const std::string& reason) {
  Piece piece;
  for (const auto& number : numbers) piece.results.push_back(batch::Failed(number, reason));
  return piece;
}

/// The piece's articles, not done after Ctrl+C, as failed results.
void NotDone(Piece& piece) {
  for (const auto& number : piece.given) {
    piece.results.push_back(batch::Failed(number, std::string(kNotDone)));
  }
  piece.not_done += piece.given.size();
  piece.articles.clear();
  piece.given.clear();
}

/// What a command does with the articles read: start runs after the shop login and before
/// the first page (a message from it, the ERP login's failure, ends the run unread);
/// consume gets the pieces in turn on a second thread while the next ones are read.
struct Work {
  std::function<std::string()> start;
  std::function<void(Piece&)> consume;
};

// Reads the articles asked for (and the cart's, whose numbers are added to order) piece by
// piece in the shop session of the menus: the verified login, the pages, the logout.
// kUnreachable, with the reason on standard error, when the shop or the ERP could not be
// used; a search that failed halfway leaves the numbers not yet searched failed with its
// reason. After Ctrl+C the piece at work is finished and every article after it fails as
// not done: kInterrupted when any did.
int ReadPieces(const Options& o, const Environment& env, Printer& printer,
               const std::vector<batch::Wanted>& wanted, bool complete_only, const Work& work,
               std::vector<std::string>& order) {
  const std::string& base = env.shop_base_url;
  std::string problem;
  std::atomic<bool> skipped{false};
  const Error login_err = alltron::RunShopSessionOrError(
      base, configurator::GetAlltronUser(), configurator::GetAlltronPassword(),
      alltron::ShopLogout::kYes, [&](const alltron::ShopLogin& login) {
        if (work.start) problem = work.start();
        if (!problem.empty()) return;
        std::vector<alltron::FullQueryUrls> cart;
        if (o.cart) cart = alltron::SuggestionUrls(base, workflows::CartRecords(base, login));
        for (const auto& line : cart) order.push_back(line.Artikelnr);
        printer.Total(wanted.size() + cart.size());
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
        // After Ctrl+C: the numbers from here on, the cart's included, get no piece read.
        const auto stop_at = [&](std::size_t wanted_at, std::size_t cart_at) {
          if (!interrupt::Requested()) return false;
          std::vector<std::string> rest;
          for (std::size_t i = wanted_at; i < wanted.size(); ++i) rest.push_back(wanted[i].number);
          for (std::size_t i = cart_at; i < cart.size(); ++i) rest.push_back(cart[i].Artikelnr);
          if (!rest.empty()) skipped = true;
          Piece piece = FailedPiece(rest, std::string(kNotDone));
          piece.not_done = rest.size();
          queue.Push(std::move(piece));
          return true;
        };
        bool stopped = false;
        for (std::size_t at = 0; at < wanted.size(); at += kPieceSize) {
          if ((stopped = stop_at(at, 0))) break;
          const auto from = wanted.begin() + static_cast<std::ptrdiff_t>(at);
          const std::vector<batch::Wanted> part(
              from, from + static_cast<std::ptrdiff_t>(std::min(kPieceSize, wanted.size() - at)));
          auto [resolved, err] = batch::ResolveNumbers(suggestion_clients, base, part);
          if (err) {
            problem = "Die Suche bei Alltron ist fehlgeschlagen: " + err.Text();
            std::vector<std::string> rest;
            for (auto w = from; w != wanted.end(); ++w) rest.push_back(w->number);
            queue.Push(FailedPiece(rest, problem));
            break;
          }
          queue.Push(ReadPiece(login, alltron::SuggestionUrls(base, resolved.records),
                               std::move(resolved.not_found), complete_only));
        }
        for (std::size_t at = 0; at < cart.size() && problem.empty() && !stopped;
             at += kPieceSize) {
          if ((stopped = stop_at(wanted.size(), at))) break;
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
  if (problem.empty()) return skipped ? kInterrupted : kOk;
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
    if (open) (void)client.Logout();  // the work is done; the ERP ends the session on its own
    open = false;
  }
  ~ErpSession() { Close(); }
};

// Imports a piece's articles through the ERP session; their results by the number as given
// (the ERP has it as the page gives it, as from the menu). A new article is created whole
// whatever --fields names, and its line says so.
void ImportPiece(const ErpSession& erp, Printer& p, const Piece& piece,
                 const std::vector<std::string>& fields, bool dry_run,
                 std::vector<ArticleResult>& results, bool update_only = false) {
  auto imported = batch::ImportArticles(
      erp.client, piece.articles, fields, dry_run, [&p](std::size_t, std::size_t) { p.Done(1); },
      update_only);
  for (std::size_t i = 0; i < imported.size(); ++i) {
    imported[i].number = piece.given[i];
    const Outcome outcome = imported[i].outcome;
    if (!fields.empty() && (outcome == Outcome::kCreated || outcome == Outcome::kNew)) {
      imported[i].message = "mit allen Feldern: --fields gilt nur für bestehende Artikel";
    }
    results.push_back(std::move(imported[i]));
  }
}

// Puts a piece's failures after the results; those not done do not count on the bar.
void TakeFailures(Printer& p, Piece& piece, std::vector<ArticleResult>& results) {
  p.Done(piece.results.size() - piece.not_done);
  for (auto& r : piece.results) results.push_back(std::move(r));
}

/// The ERP's own articles as the numbers to import: each as the shop knows it (without the
/// blank an earlier import may have kept in front), and the number the ERP holds it under.
struct ErpArticles {
  std::vector<batch::Wanted> wanted;
  std::unordered_map<std::string, std::string> held_as;
};

// Reads the numbers of the ERP's articles (those the filter chooses) through the open
// session. A filter the ERP refuses ends the run with its message (kUsage), a list that
// cannot be read with kUnreachable, both before anything is read from the shop.
int ReadErpArticles(const Options& o, const Environment& env, const ErpSession& erp,
                    ErpArticles& articles) {
  proffix::ArticleNumbers numbers(erp.client, o.erp_filter);
  for (;;) {
    auto [page, err] = numbers.Next();
    if (err && numbers.filter_refused()) {
      env.err << fmt::format("PROFFIX lehnt den Filter '{}' ab: {}", o.erp_filter, err.Text())
              << "\n";
      return kUsage;
    }
    if (err) {
      env.err << "Die Artikelliste von PROFFIX kann nicht gelesen werden: " << err.Text() << "\n";
      return kUnreachable;
    }
    if (page.empty()) return kOk;
    for (auto& number : page) {
      std::string shop_number(text::TrimSpace(number));
      if (shop_number.empty()) continue;
      // Held twice, with and without the blank: the first one listed is updated.
      if (articles.held_as.emplace(shop_number, std::move(number)).second) {
        articles.wanted.push_back({std::move(shop_number), 1});
      }
    }
  }
}

}  // namespace

int Import(const Options& o, const Environment& env, Printer& p) {
  const auto fields = Fields(o.fields);
  LoadConfig(o, true, false);
  std::optional<files::RunLock> lock;
  if (!o.dry_run) lock.emplace(LockRun(o));
  ErpSession erp;
  ErpArticles from_erp;
  std::vector<batch::Wanted> wanted;
  if (o.from_erp) {
    if (std::string problem = erp.Open({"LAG"}); !problem.empty()) {
      env.err << problem << "\n";
      return kUnreachable;
    }
    if (const int status = ReadErpArticles(o, env, erp, from_erp); status != kOk) return status;
    wanted = std::move(from_erp.wanted);
  } else {
    wanted = Wanted(o, env.in);
  }
  std::vector<std::string> order = NumbersOf(wanted);
  std::vector<ArticleResult> results;
  const Work work{[&] { return erp.open ? std::string() : erp.Open({"LAG"}); },
                  [&](Piece& piece) {
                    if (o.from_erp) {
                      // Written under the number the ERP holds, never as a new article; a
                      // number the shop does not sell is the reseller's own.
                      for (std::size_t i = 0; i < piece.articles.size(); ++i) {
                        const auto held = from_erp.held_as.find(piece.given[i]);
                        if (held != from_erp.held_as.end())
                          piece.articles[i].Artikelnr = held->second;
                      }
                      for (auto& r : piece.results) {
                        if (r.outcome == Outcome::kNotFound) r.outcome = Outcome::kNotInShop;
                      }
                    }
                    ImportPiece(erp, p, piece, fields, o.dry_run, results, o.from_erp);
                    TakeFailures(p, piece, results);
                  }};
  const int status = ReadPieces(o, env, p, wanted, true, work, order);
  if (status != kOk && results.empty()) return status;
  return Finish(o, env, p, order, std::move(results), status);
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
  std::optional<files::RunLock> lock;
  if (!o.dry_run) lock.emplace(LockRun(o));
  const std::vector<batch::Wanted> wanted = Wanted(o, env.in);
  std::vector<std::string> order = NumbersOf(wanted);
  std::vector<alltron::ArtikelAlltron> articles;
  std::vector<std::size_t> result_of;  // each article's place among the results
  std::vector<ArticleResult> results;
  ErpSession erp;
  Work work;
  // As in the menu every article goes into the article master first; a dry run sends nothing.
  if (!o.dry_run) work.start = [&] { return erp.Open({"LAG"}); };
  work.consume = [&](Piece& piece) {
    const std::size_t first = results.size();
    if (o.dry_run) {
      p.Done(piece.articles.size());
      for (const auto& number : piece.given) {
        ArticleResult r;
        r.number = number;
        r.outcome = Outcome::kPlanned;
        results.push_back(std::move(r));
      }
    } else {
      ImportPiece(erp, p, piece, {}, false, results);
    }
    for (std::size_t i = 0; i < piece.articles.size(); ++i) {
      result_of.push_back(first + i);
      articles.push_back(std::move(piece.articles[i]));
    }
    TakeFailures(p, piece, results);
  };
  const Made none{{}, "kein Dokument erstellt"};
  const int read = ReadPieces(o, env, p, wanted, true, work, order);
  if (read != kOk) {
    return results.empty() ? read : Finish(o, env, p, order, std::move(results), read, none);
  }
  if (articles.empty()) return Finish(o, env, p, order, std::move(results), kSomeFailed, none);
  const proffix::ProDokument doc = DocumentOf(o, articles);
  const auto position = [&](std::size_t i) {
    const proffix::DokPositionen& pos = doc.Positionen[i];
    return fmt::format("{}Position {}, Menge {}", o.free ? "freie " : "", pos.PositionNr,
                       text::FormatFloatV(pos.Menge));
  };
  if (o.dry_run) {
    for (std::size_t i = 0; i < articles.size(); ++i) results[result_of[i]].message = position(i);
    return Finish(o, env, p, order, std::move(results), kOk,
                  {{}, "kein Dokument gesendet (--dry-run)"});
  }
  erp.Close();  // the document has its own session
  auto [number, status, err] = proffix::PostDocument(doc);
  if (err || status != 201) {
    Made failed = none;
    failed.lines.push_back(p.Tag("X", text::kRed) +
                           fmt::format("Fehler beim Erstellen des Dokuments in PROFFIX: {} ",
                                       err ? err.Text() : "Status " + std::to_string(status)));
    if (err.unanswered()) {
      // The post went out and no answer came: it is not sent again.
      failed.summary = "Dokument vielleicht erstellt";
      failed.lines.push_back(
          p.Tag("X", text::kRed) +
          fmt::format("PROFFIX hat nicht geantwortet: Das Dokument vom Typ '{}' für die "
                      "Adresse {} wurde vielleicht erstellt, vielleicht nicht. Bitte in "
                      "PROFFIX nachsehen, bevor Sie es noch einmal erstellen.",
                      o.type, o.address));
    }
    return Finish(o, env, p, order, std::move(results), kSomeFailed, failed);
  }
  // Each article is now a position; its line says which, and what the article master got.
  for (std::size_t i = 0; i < articles.size(); ++i) {
    ArticleResult& r = results[result_of[i]];
    if (r.outcome != Outcome::kCreated && r.outcome != Outcome::kUpdated &&
        r.outcome != Outcome::kUnchanged) {
      continue;
    }
    r.message = fmt::format("{}; im Artikelstamm {}", position(i), batch::OutcomeWord(r.outcome));
    r.outcome = Outcome::kPositioned;
  }
  const Made made{{p.Tag("OK", text::kGreen) + fmt::format("Das Dokument '{} {}' wurde "
                                                           "erfolgreich erstellt.",
                                                           o.type, number)},
                  fmt::format("Dokument '{} {}' erstellt", o.type, number)};
  return Finish(o, env, p, order, std::move(results), kOk, made);
}

// The read articles' results when their rows were not written: failed, with the reason.
void NotWritten(std::vector<ArticleResult>& results, const std::string& reason) {
  for (auto& r : results) {
    if (r.outcome != Outcome::kExported) continue;
    r.outcome = Outcome::kFailed;
    r.message = reason;
  }
}

int Export(const Options& o, const Environment& env, Printer& p) {
  LoadConfig(o, false, false);
  const std::vector<batch::Wanted> wanted = Wanted(o, env.in);
  std::vector<std::string> order = NumbersOf(wanted);
  std::vector<std::vector<std::string>> rows = {csvexport::Header()};
  std::vector<ArticleResult> results;
  const Work work{
      {}, [&](Piece& piece) {
        for (std::size_t i = 0; i < piece.articles.size(); ++i) {
          rows.push_back(csvexport::Record(proffix::CastAlltronArtikel(piece.articles[i])));
          ArticleResult r;
          r.number = piece.given[i];
          r.outcome = Outcome::kExported;
          results.push_back(std::move(r));
        }
        p.Done(piece.articles.size());
        TakeFailures(p, piece, results);
      }};
  const int read = ReadPieces(o, env, p, wanted, false, work, order);
  const std::string kept = fmt::format("'{}' bleibt unverändert", o.output);
  // A shop that failed halfway leaves the last good export as it is.
  if (read != kOk) {
    NotWritten(results, kept);
    return results.empty() ? read : Finish(o, env, p, order, std::move(results), read);
  }
  const std::size_t count = rows.size() - 1;
  if (count == 0) {
    // A file with the header alone would replace the last good export for nothing.
    env.err << "Der Shop hat keinen der Artikel geliefert; " << kept << ".\n";
    return Finish(o, env, p, order, std::move(results), kSomeFailed);
  }
  const csvexport::FileResult written = csvexport::WriteRecordsFile(utf8::Path(o.output), rows);
  if (written.error) {
    const std::string problem = fmt::format("Die Datei '{}' kann nicht geschrieben werden: {}",
                                            o.output, written.error.Text());
    env.err << problem << "\n";
    NotWritten(results, problem);
    return Finish(o, env, p, order, std::move(results), kSomeFailed);
  }
  return Finish(
      o, env, p, order, std::move(results), kOk,
      {{fmt::format("{} Artikel erfolgreich in CSV '{}' geschrieben.", count, o.output)}, {}});
}

int Check(const Options& o, const Environment& env, const Printer& p) {
  ReadConfig(o);
  int code = kOk;
  struct SectionCheck {
    const char* section;
    Error (*check)();
  };
  const SectionCheck checks[] = {{"PROFFIX", configurator::CheckProffixConfig},
                                 {"Alltron", configurator::CheckAlltronConfig},
                                 {"Standard.Dokument", configurator::CheckDokumentConfig},
                                 {"Standard.Artikel", configurator::CheckArtikelConfig}};
  std::size_t told = 0;
  for (const auto& [section, check] : checks) {
    const Error e = check();
    // A password that could not be opened counts as missing: first why, as at the start.
    const auto problems = configurator::SecretProblems();
    for (; told < problems.size(); ++told) {
      const auto& problem = problems[told];
      p.Line((problem.error ? p.Tag("X", text::kRed) : p.Tag("WARNUNG", text::kYellow)) +
             problem.text);
    }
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
  (void)login.client.Logout();  // the login was the check; the ERP ends the session on its own
  p.Line(p.Tag("OK", text::kGreen) + "Angemeldet an PROFFIX REST-API");
  // The shop: the login the commands make, and the logout.
  if (const Error err = alltron::RunShopSessionOrError(
          env.shop_base_url, configurator::GetAlltronUser(), configurator::GetAlltronPassword(),
          alltron::ShopLogout::kYes, [](const alltron::ShopLogin&) {})) {
    p.Line(p.Tag("X", text::kRed) + err.Text());
    return kUnreachable;
  }
  p.Line(p.Tag("OK", text::kGreen) + "Angemeldet an Alltron");
  return kOk;
}

}  // namespace orvandel::cli
