#include "cli/commands.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "alltron/alltron.h"
#include "base/interrupt.h"
#include "base/text.h"
#include "base/utf8.h"
#include "cli/pipeline.h"
#include "configurator/checks.h"
#include "net/http.h"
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
    if (!open) return;
    open = false;
    // After Ctrl+C the logout gets a few seconds of its own, then the run ends regardless.
    if (interrupt::Requested()) {
      http::EndTransfersAt(std::chrono::steady_clock::now() + kLogoutTime);
    }
    (void)client.Logout();  // the work is done; the ERP ends the session on its own
    http::EndTransfersAt(std::chrono::steady_clock::time_point::max());
  }
  ~ErpSession() { Close(); }
};

// Imports one article read through the ERP session; its row by the number as given (the
// ERP has it as the page gives it, as from the menu). A new article is created whole
// whatever --fields names, and its line says so. None when Ctrl+C kept it from being done.
std::optional<ArticleResult> ImportOne(const ErpSession& erp, const ReadArticle& read,
                                       const std::vector<std::string>& fields, bool dry_run,
                                       int max_price_change, bool update_only = false) {
  std::vector<ArticleResult> imported;
  {
    // The check that comes first is a read, but the write follows it at once.
    const CtrlCWatch::Writing writing;
    imported = batch::ImportArticles(
        erp.client, {read.article}, fields, dry_run, {}, [] { return interrupt::Requested(); },
        update_only, max_price_change);
  }
  if (imported.empty()) return std::nullopt;
  ArticleResult r = std::move(imported.front());
  r.number = read.given;
  if (!fields.empty() && (r.outcome == Outcome::kCreated || r.outcome == Outcome::kNew)) {
    r.message = "mit allen Feldern: --fields gilt nur für bestehende Artikel";
  }
  return r;
}

/// The ERP's own articles as the source of numbers. The numbers matching the filter are
/// read first, all of them and nothing but the numbers (a few bytes each), so that the run
/// works on the articles the filter matched when it began, whatever it or anyone else
/// changes meanwhile; each is given as the shop knows it (without the blank an earlier
/// import may have kept in front), with the number the ERP holds it by.
class ErpSource : public NumberSource {
 public:
  ErpSource(const erprest::Client& client, std::string filter)
      : numbers_(client, std::move(filter)) {}

  /// Reads the numbers, so that a refused filter (filter_refused) or an ERP that cannot
  /// give its list ends the run before the shop is asked anything.
  Error Start() {
    auto [numbers, err] = numbers_.All();
    if (err && !numbers_.filter_refused()) {
      return Error("Die Artikelliste von PROFFIX kann nicht gelesen werden: " + err.Text());
    }
    held_ = std::move(numbers);
    return err;
  }
  bool filter_refused() const { return numbers_.filter_refused(); }

  Result<std::vector<batch::Wanted>> Next(std::size_t most) override {
    std::vector<batch::Wanted> out;
    while (out.size() < most && at_ < held_.size()) {
      if (std::optional<batch::Wanted> w = Take(at_++)) out.push_back(std::move(*w));
    }
    return {std::move(out), Error()};
  }

  std::vector<batch::Wanted> Held() override {
    std::vector<batch::Wanted> rest;
    while (at_ < held_.size()) {
      if (std::optional<batch::Wanted> w = Take(at_++)) rest.push_back(std::move(*w));
    }
    return rest;
  }

  std::optional<std::size_t> Count() const override { return held_.size(); }

 private:
  std::optional<batch::Wanted> Take(std::size_t at) {
    const std::string_view held = held_[at];
    std::string number(text::TrimSpace(held));
    if (number.empty()) return std::nullopt;
    return batch::Wanted{std::move(number), 1, std::string(held)};
  }

  proffix::ArticleNumbers numbers_;
  proffix::NumberList held_;
  std::size_t at_ = 0;
};

}  // namespace

int Import(const Options& o, const Environment& env, Printer& p) {
  const auto fields = Fields(o.fields);
  LoadConfig(o, true, false);
  std::optional<files::RunLock> lock;
  if (!o.dry_run) lock.emplace(LockRun(o));
  const CtrlCWatch watch;
  ErpSession erp;
  std::vector<batch::Wanted> wanted;
  std::optional<ErpSource> from_erp;
  std::optional<ListSource> listed;
  NumberSource* numbers = nullptr;
  if (o.from_erp) {
    if (std::string problem = erp.Open({"LAG"}); !problem.empty()) {
      if (interrupt::Requested()) return kInterrupted;
      env.err << problem << "\n";
      return kUnreachable;
    }
    from_erp.emplace(erp.client, o.erp_filter);
    if (const Error err = from_erp->Start()) {
      if (interrupt::Requested()) return kInterrupted;
      if (from_erp->filter_refused()) {
        env.err << fmt::format("PROFFIX lehnt den Filter '{}' ab: {}", o.erp_filter, err.Text())
                << "\n";
        return kUsage;
      }
      env.err << err.Text() << "\n";
      return kUnreachable;
    }
    numbers = &*from_erp;
  } else {
    wanted = Wanted(o, env.in);
    numbers = &listed.emplace(wanted);
  }
  Rows rows(o, env, p, false);
  Ledger ledger([&](ArticleResult&& r) { rows.Add(std::move(r)); });
  const Work work{[&] { return erp.open ? std::string() : erp.Open({"LAG"}); },
                  [&](ReadArticle& read) {
                    // Written under the number the ERP holds, never as a new article.
                    if (o.from_erp && !read.held.empty()) read.article.Artikelnr = read.held;
                    return ImportOne(erp, read, fields, o.dry_run, o.max_price_change, o.from_erp);
                  }};
  const int status =
      RunBatch(env, p, *numbers, {.cart = o.cart, .erp_numbers = o.from_erp}, work, ledger);
  if (status != kOk && rows.count() == 0) return status;
  return rows.Finish(status);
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

/// The articles read, by their place in the run, so that they keep the order given
/// whichever page ended first.
struct ByPlace {
  std::mutex mutex;
  std::map<std::size_t, alltron::ArtikelAlltron> articles;
  void Add(std::size_t place, alltron::ArtikelAlltron article) {
    std::lock_guard lock(mutex);
    articles.emplace(place, std::move(article));
  }
};

int Document(const Options& o, const Environment& env, Printer& p) {
  LoadConfig(o, true, true);
  std::optional<files::RunLock> lock;
  if (!o.dry_run) lock.emplace(LockRun(o));
  const CtrlCWatch watch;
  std::vector<batch::Wanted> wanted = Wanted(o, env.in);
  ListSource numbers(wanted);
  Rows rows(o, env, p, true);
  Ledger ledger([&](ArticleResult&& r) { rows.Add(std::move(r)); });
  ByPlace read_articles;
  ErpSession erp;
  Work work;
  // As in the menu every article goes into the article master first; a dry run sends nothing.
  if (!o.dry_run) work.start = [&] { return erp.Open({"LAG"}); };
  work.write = [&](ReadArticle& read) -> std::optional<ArticleResult> {
    std::optional<ArticleResult> r;
    if (o.dry_run) {
      r.emplace();
      r->outcome = Outcome::kPlanned;
      r->unread = alltron::UnreadParts(read.article);
    } else {
      r = ImportOne(erp, read, {}, false, o.max_price_change);
      if (!r) return r;
      // The position names the article the ERP holds, also under its own spelling; a free
      // position carries the price the ERP holds where the shop's was held back.
      if (!r->held_as.empty()) read.article.Artikelnr = r->held_as;
      for (const auto& held : r->held_back) {
        if (held.field == "Einkaufspreis") read.article.Einkaufspreis = held.before;
        if (held.field == "Verkaufspreis1") read.article.PreisUVP = held.before;
      }
    }
    read_articles.Add(read.place, std::move(read.article));
    return r;
  };
  const Made none{{}, "kein Dokument erstellt"};
  const int read = RunBatch(env, p, numbers, {.cart = o.cart}, work, ledger);
  if (read != kOk) return rows.count() == 0 ? read : rows.Finish(read, none);
  if (read_articles.articles.empty()) return rows.Finish(kSomeFailed, none);
  // The rows are kept in the order of their places: the row of place n is the n-th.
  std::vector<alltron::ArtikelAlltron> articles;
  std::vector<std::size_t> result_of;
  for (auto& [place, article] : read_articles.articles) {
    result_of.push_back(place);
    articles.push_back(std::move(article));
  }
  std::vector<ArticleResult>& results = rows.held();
  const proffix::ProDokument doc = DocumentOf(o, articles);
  const auto position = [&](std::size_t i) {
    const proffix::DokPositionen& pos = doc.Positionen[i];
    return fmt::format("{}Position {}, Menge {}", o.free ? "freie " : "", pos.PositionNr,
                       text::FormatFloatV(pos.Menge));
  };
  if (o.dry_run) {
    for (std::size_t i = 0; i < articles.size(); ++i) results[result_of[i]].message = position(i);
    return rows.Finish(kOk, {{}, "kein Dokument gesendet (--dry-run)"});
  }
  erp.Close();  // the document has its own session
  // Ctrl+C up to here, the logout's included: no document is posted.
  if (interrupt::Requested()) return rows.Finish(kInterrupted, none);
  proffix::WriteResult posted;
  {
    const CtrlCWatch::Writing writing;
    posted = proffix::PostDocument(doc);
  }
  auto& [number, status, err] = posted;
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
    return rows.Finish(interrupt::Requested() ? kInterrupted : kSomeFailed, failed);
  }
  // Each article is now a position, also one whose write into the article master failed or
  // got no answer (the ERP took the position all the same); its line says which position,
  // and what the article master got. Such a failure still fails the run.
  int positioned = interrupt::Requested() ? kInterrupted : kOk;
  for (std::size_t i = 0; i < articles.size(); ++i) {
    ArticleResult& r = results[result_of[i]];
    if (r.outcome == Outcome::kFailed) {
      r.message = fmt::format("{}; im Artikelstamm fehlgeschlagen: {}", position(i), r.message);
      positioned = std::max(positioned, kSomeFailed);
    } else if (r.outcome == Outcome::kHeldBack) {
      r.message =
          fmt::format("{}; im Artikelstamm Preis zurückgehalten: {}", position(i), r.message);
      positioned = std::max(positioned, kSomeFailed);
    } else if (r.outcome == Outcome::kMaybe) {
      r.message = fmt::format("{}; im Artikelstamm {}", position(i), r.message);
      positioned = std::max(positioned, kSomeFailed);
    } else if (r.outcome == Outcome::kCreated || r.outcome == Outcome::kUpdated ||
               r.outcome == Outcome::kUnchanged) {
      r.message = fmt::format("{}; im Artikelstamm {}", position(i), batch::OutcomeWord(r.outcome));
    } else {
      continue;
    }
    r.outcome = Outcome::kPositioned;
  }
  const Made made{{p.Tag("OK", text::kGreen) + fmt::format("Das Dokument '{} {}' wurde "
                                                           "erfolgreich erstellt.",
                                                           o.type, number)},
                  fmt::format("Dokument '{} {}' erstellt", o.type, number)};
  return rows.Finish(positioned, made);
}

// The read articles' results when their rows were not written: failed, with the reason.
void NotWritten(std::vector<ArticleResult>& results, const std::string& reason) {
  for (auto& r : results) {
    if (r.outcome != Outcome::kExported && r.outcome != Outcome::kIncomplete) continue;
    r.outcome = Outcome::kFailed;
    r.message = reason;
  }
}

int Export(const Options& o, const Environment& env, Printer& p) {
  LoadConfig(o, false, false);
  const CtrlCWatch watch;
  std::vector<batch::Wanted> wanted = Wanted(o, env.in);
  ListSource numbers(wanted);
  Rows rows(o, env, p, true);
  Ledger ledger([&](ArticleResult&& r) { rows.Add(std::move(r)); });
  std::mutex mutex;
  std::map<std::size_t, std::vector<std::string>> records;  // by place, in the order given
  const Work work{{}, [&](ReadArticle& read) -> std::optional<ArticleResult> {
                    // A field not read or not in its shape leaves its cell empty, and the line
                    // says so.
                    csvexport::ValueRecord record =
                        csvexport::RecordOfValues(proffix::CastAlltronArtikel(read.article));
                    {
                      std::lock_guard guard(mutex);
                      records.emplace(read.place, std::move(record.fields));
                    }
                    ArticleResult r;
                    r.outcome = Outcome::kExported;
                    std::string message =
                        text::Join(alltron::MissingParts(read.article, read.logged_in), ", ");
                    if (!record.emptied.empty()) {
                      message += "; leer: " + text::Join(record.emptied, " ");
                    }
                    if (!message.empty()) {
                      r.outcome = Outcome::kIncomplete;
                      r.message = std::move(message);
                    }
                    return r;
                  }};
  const int read =
      RunBatch(env, p, numbers, {.cart = o.cart, .complete_only = false}, work, ledger);
  const std::string kept = fmt::format("'{}' bleibt unverändert", o.output);
  // A shop that failed halfway, or Ctrl+C, leaves the last good export as it is.
  if (read != kOk || interrupt::Requested()) {
    NotWritten(rows.held(), kept);
    const int status = read != kOk ? read : kInterrupted;
    return rows.count() == 0 ? status : rows.Finish(status);
  }
  const std::size_t count = records.size();
  if (count == 0) {
    // A file with the header alone would replace the last good export for nothing.
    env.err << "Der Shop hat keinen der Artikel geliefert; " << kept << ".\n";
    return rows.Finish(kSomeFailed);
  }
  std::vector<std::vector<std::string>> file = {csvexport::Header()};
  for (auto& [place, record] : records) file.push_back(std::move(record));
  const csvexport::FileResult written =
      csvexport::WriteRecordsFileAsText(utf8::Path(o.output), file, csvexport::ValueColumns());
  if (written.error) {
    const std::string problem = fmt::format("Die Datei '{}' kann nicht geschrieben werden: {}",
                                            o.output, written.error.Text());
    env.err << problem << "\n";
    NotWritten(rows.held(), problem);
    return rows.Finish(kSomeFailed);
  }
  return rows.Finish(
      kOk, {{fmt::format("{} Artikel erfolgreich in CSV '{}' geschrieben.", count, o.output)}, {}});
}

namespace {

// What check says about one field of the page: found (with its value), found but not in its
// shape, or not found with what the page shows instead.
std::string FieldLine(const Printer& p, const alltron::ArtikelAlltron& article,
                      std::string_view field, const std::string& value, bool decimal) {
  for (const alltron::NotRead& n : article.not_read) {
    if (n.field == field) {
      return p.Tag("X", text::kRed) + fmt::format("{}: nicht gefunden ({})", field, n.shown);
    }
  }
  if (value.empty()) return p.Tag("OK", text::kGreen) + fmt::format("{}: gefunden, leer", field);
  if (decimal && !alltron::IsPlainDecimal(value)) {
    return p.Tag("X", text::kRed) +
           fmt::format("{}: gefunden, aber keine Dezimalzahl ('{}')", field, value);
  }
  return p.Tag("OK", text::kGreen) + fmt::format("{}: gefunden ('{}')", field, value);
}

// Reads the article's page in the logged-in session and tells field by field whether it
// was found; the status is kSomeFailed when one was not (or the page gave no article).
int CheckPage(const std::string& number, const Environment& env, const Printer& p,
              const alltron::ShopLogin& login, std::vector<std::string>& lines) {
  const std::string x = p.Tag("X", text::kRed);
  searchsuggestion::Clients clients;
  auto [resolved, err] = batch::ResolveNumbers(clients, env.shop_base_url, {{number, 1, {}}});
  if (err) {
    lines.push_back(x + "Die Suche bei Alltron ist fehlgeschlagen: " + err.Text());
    return kUnreachable;
  }
  if (resolved.records.empty()) {
    lines.push_back(x + fmt::format("Artikel '{}' nicht gefunden.", number));
    return kSomeFailed;
  }
  const std::vector<alltron::FullQueryUrls> urls =
      alltron::SuggestionUrls(env.shop_base_url, resolved.records);
  alltron::ArticlePages pages = alltron::ReadArticlePages(login.session, urls);
  alltron::SeenAsGuest(pages, login.logged_in);
  if (pages.articles.empty()) {
    const std::string why =
        pages.failures.empty() ? "die Seite wurde nicht gelesen" : pages.failures.front().reason;
    lines.push_back(x + fmt::format("Artikel '{}' ({}): {}.", number, urls.front().Link, why));
    return kSomeFailed;
  }
  const alltron::ArtikelAlltron& a = pages.articles.front();
  lines.push_back(p.Tag("OK", text::kGreen) +
                  fmt::format("Artikel '{}': Seite {}", number, pages.links.front()));
  const std::string_view shown = text::TrimSpace(a.Artikelnr);
  if (shown != number) {
    lines.push_back(x + fmt::format("Artikelnummer: die Seite zeigt einen anderen Artikel: {} '{}'",
                                    shown, a.Artikelname));
  } else {
    lines.push_back(p.Tag("OK", text::kGreen) +
                    fmt::format("Artikelnummer: gefunden ('{}')", shown));
  }
  lines.push_back(FieldLine(p, a, "Name", a.Artikelname, false));
  lines.push_back(
      FieldLine(p, a, "Herstellernummer", std::string(text::TrimSpace(a.Herstellernr)), false));
  lines.push_back(FieldLine(p, a, "Bestand", a.Bestand, false));
  lines.push_back(FieldLine(p, a, "UVP", a.PreisUVP, true));
  // A guest sees no purchase price.
  if (login.logged_in) lines.push_back(FieldLine(p, a, "Einkaufspreis", a.Einkaufspreis, true));
  lines.push_back(FieldLine(p, a, "Gewicht", a.Gewicht, true));
  lines.push_back(FieldLine(p, a, "Kurzbeschreibung", a.Kurzbeschreibung, false));
  lines.push_back(FieldLine(p, a, "Herstellergarantie", a.Herstellergarantie, false));
  for (const std::string& line : lines) {
    if (line.starts_with(x)) return kSomeFailed;
  }
  return kOk;
}

}  // namespace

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
    // An entry read as a whole number that holds none is as wrong as a missing one.
    std::vector<std::string> wrong = configurator::NumberEntryProblems(section);
    if (e) wrong.insert(wrong.begin(), e.Text());
    for (const auto& text : wrong) {
      p.Line(p.Tag("X", text::kRed) + text);
      env.err << "Konfiguration '" << o.config << "': " << text << "\n";
      code = kUsage;
    }
    if (wrong.empty()) p.Line(p.Tag("OK", text::kGreen) + section);
  }
  if (code != kOk) return code;
  const ErpLoginResult login = ErpLogin({});
  if (!login.problem.empty()) {
    p.Line(p.Tag("X", text::kRed) + login.problem);
    return kUnreachable;
  }
  (void)login.client.Logout();  // the login was the check; the ERP ends the session on its own
  p.Line(p.Tag("OK", text::kGreen) + "Angemeldet an PROFFIX REST-API");
  // The shop: the login the commands make, the article's page when one is named, and the
  // logout.
  std::vector<std::string> page_lines;
  int page_status = kOk;
  if (const Error err = alltron::RunShopSessionOrError(
          env.shop_base_url, configurator::GetAlltronUser(), configurator::GetAlltronPassword(),
          alltron::ShopLogout::kYes, [&](const alltron::ShopLogin& login) {
            if (o.check_number.empty()) return;
            page_status = CheckPage(o.check_number, env, p, login, page_lines);
          })) {
    p.Line(p.Tag("X", text::kRed) + err.Text());
    return kUnreachable;
  }
  p.Line(p.Tag("OK", text::kGreen) + "Angemeldet an Alltron");
  for (const std::string& line : page_lines) p.Line(line);
  return page_status;
}

}  // namespace orvandel::cli
