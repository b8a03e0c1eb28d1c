/*
 * Turns the command line into one run of import, document, export or check and returns its exit
 * status. Run binds the CLI11 options to a single Options object, parses, and lets WrongArguments
 * check and convert the values that were taken as text. Help and version are answered next, before
 * anything is set up for a command. The chosen command then works with a silent console for the
 * workflows' lines, while results and errors go to the streams of the Environment. Mistakes in the
 * call are reported in German and end with kUsage before a command starts.
 */
#include "cli/cli.h"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <exception>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "base/console.h"
#include "base/interrupt.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/output.h"
#include "erprest/client.h"
#include "workflows/price_guard.h"

namespace orvandel::cli {

namespace {

/// Takes every byte and keeps none: the console of the workflows' own lines.
class Discard : public std::streambuf {
 protected:
  // Must not return eof, which would set the stream's error state; not_eof turns even an eof
  // argument into another value. xsputn likewise reports all n characters as taken.
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// The commands share the fields of one Options object. They cannot get in each other's way because
// Run accepts at most one command per call.
void AddArticles(CLI::App& cmd, Options& o) {
  cmd.add_option("ARTICLES", o.numbers, "Artikelnummern, je mit :MENGE");
  cmd.add_option("--file", o.files, "Liste, ein Artikel pro Zeile (- liest die Eingabe)");
  cmd.add_flag("--cart", o.cart, "die Zeilen des Alltron-Warenkorbs");
}

// The time limit is taken as text, so that a bad number gets the German message of WrongArguments
// and not one from CLI11.
void AddCommon(CLI::App& cmd, Options& o) {
  cmd.add_option("--config", o.config, "Konfigurationsdatei");
  cmd.add_option("--report", o.report, "Bericht als CSV");
  cmd.add_option("--timeout", o.timeout_text, "Zeitlimit je Anfrage an PROFFIX in Sekunden");
}

/// The longest time limit --timeout takes: a day.
constexpr long long kMaxTimeoutSeconds = 86'400;

// The seconds of --timeout: a whole number from 1 to a day; 0 when it is none.
long long TimeoutSeconds(const std::string& text) {
  // from_chars skips no blanks and takes no plus sign. The end must be the end of the text: "60s"
  // stops at the s and gives 0, and so do an empty text and a number too large for long long.
  long long seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return seconds >= 1 && seconds <= kMaxTimeoutSeconds ? seconds : 0;
}

// The percentage of --max-price-change: a whole number from 0 to the limit; none otherwise.
std::optional<int> MaxPriceChange(const std::string& text) {
  // No value is nullopt here and not 0 as in TimeoutSeconds, because 0 is a valid percentage that
  // switches the check off. "-5" is read as a number and then fails the range check.
  int percent = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), percent);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (percent < 0 || percent > workflows::kMaxPriceChangeLimit) return std::nullopt;
  return percent;
}

// CLI11's own texts are English; those a user meets get a German one. The option's name
// stands at the start of the message ("--file: 1 required TEXT missing").
std::string ParseErrorText(const CLI::ParseError& e) {
  // Works on the wording of CLI11's messages, so a CLI11 update that rewords them can change which
  // German text appears. Errors other than ArgumentMismatch keep their own text.
  const std::string what = e.what();
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr) {
    std::string name = what.substr(0, what.find(':'));
    // In this form the name stands later in the message: from "exactly 1 arguments to --config,
    // got 2" the part between " arguments to " (14 characters) and the comma is taken, "--config".
    if (const auto to = what.find(" arguments to "); to != std::string::npos) {
      name = what.substr(to + 14, what.find(',', to) - to - 14);
    }
    // Such a message may have no colon, and then name holds all of it; the cut at the first blank
    // leaves the option alone.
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
  // With true, the words left over inside the commands are included as well. The first one decides
  // the message.
  for (const std::string& extra : app.remaining(true)) {
    if (extra.starts_with('-')) return fmt::format("unbekannte Option '{}'.", extra);
    return fmt::format("unbekannter Befehl '{}'.", extra);
  }
  // Besides checking, this stores the converted number in o, which Run reads afterwards for the
  // request time limit. An empty text counts as not given.
  if (!o.timeout_text.empty()) {
    o.timeout_seconds = TimeoutSeconds(o.timeout_text);
    if (o.timeout_seconds == 0) {
      return fmt::format("--timeout: ungültige Sekundenzahl '{}' (eine ganze Zahl von 1 bis {}).",
                         o.timeout_text, kMaxTimeoutSeconds);
    }
  }
  // Whether the option was given is tracked apart from its text, so an empty value is reported as
  // an invalid percentage and does not pass for the default.
  if (o.max_price_change_given) {
    const std::optional<int> percent = MaxPriceChange(o.max_price_change_text);
    if (!percent) {
      return fmt::format(
          "--max-price-change: ungültige Prozentzahl '{}' (eine ganze Zahl von 0 bis {}; 0 "
          "schaltet die Prüfung aus).",
          o.max_price_change_text, workflows::kMaxPriceChangeLimit);
    }
    o.max_price_change = *percent;
  }
  // The rules from here on are for document alone; the other commands are done.
  if (!document.parsed()) return {};
  if (o.type.empty()) return "--type fehlt: der Dokumenttyp (z. B. OF).";
  if (o.address_text.empty()) return "--address fehlt: die Adressnummer des Kunden.";
  const std::string& text = o.address_text;
  // The number goes straight into o.address. The whole text must be used up and the result be at
  // least 1, so "12a", "0" and "-3" are all refused.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), o.address);
  if (error != std::errc() || end != text.data() + text.size() || o.address < 1) {
    return fmt::format("--address: ungültige Adressnummer '{}' (eine ganze Zahl ab 1).", text);
  }
  return {};
}

}  // namespace

// The defaults and limits in this text (60 seconds, 50 percent, the waiting times) are plain
// words, not taken from constants, so a change to one of those values has to be repeated here.
std::string Usage() {
  return "Aufruf:\n"
         "  orvandel                     startet das Menü\n"
         "  orvandel --help | -h         zeigt diese Hilfe\n"
         "  orvandel --version | -V      zeigt die Version\n"
         "  orvandel import   [--dry-run] [--fields F1,F2,...] [ARTIKEL]\n"
         "  orvandel import   --from-erp [--erp-filter FILTER] [--dry-run] [--fields ...]\n"
         "  orvandel document --type TYP --address NR [--free] [--dry-run] [ARTIKEL]\n"
         "  orvandel export   [--output DATEI] [ARTIKEL]\n"
         "  orvandel check    [NUMMER]\n"
         "\n"
         "ARTIKEL: Artikelnummern von Alltron, je mit Menge als NUMMER:MENGE;\n"
         "  --file DATEI   ein Artikel pro Zeile (NUMMER oder NUMMER;MENGE), - liest die Eingabe\n"
         "  --cart         die Zeilen des Alltron-Warenkorbs\n"
         "  --from-erp     die Artikel, die PROFFIX schon hat (nur die Alltron-Artikel werden\n"
         "                 aktualisiert; die übrigen sind \"nicht im Shop\")\n"
         "  --erp-filter   nur die Artikel, die dieser PROFFIX-Filter wählt\n"
         "                 (z. B. \"Bezeichnung1@='Lenovo'\")\n"
         "\n"
         "Optionen für alle Befehle:\n"
         "  --config DATEI   Konfiguration (Standard: config-alltron.json)\n"
         "  --report DATEI   Bericht als CSV (ArtikelNr,Ergebnis,Felder,Meldung)\n"
         "  --timeout SEK    Zeitlimit je Anfrage an PROFFIX in Sekunden (Standard: 60)\n"
         "\n"
         "  --dry-run        zeigt, was geändert würde, und schreibt nichts\n"
         "  --fields         aktualisiert nur diese Felder (ArtikelNr immer)\n"
         "  --free           Artikel als freie Positionen\n"
         "  --max-price-change PROZENT\n"
         "                   hält einen Einkaufs- oder Verkaufspreis zurück, der sich\n"
         "                   gegenüber PROFFIX um mehr als PROZENT ändern würde\n"
         "                   (import, document; Standard: 50, 0 schaltet es aus)\n"
         "\n"
         "check prüft die Konfiguration und die Anmeldungen; mit NUMMER liest es auch die\n"
         "  Seite dieses Alltron-Artikels und sagt je Feld, ob es gefunden wurde.\n"
         "\n"
         "Bittet Alltron zu warten (429, oder 503 mit Retry-After), wartet das Programm die\n"
         "  Pause ab, höchstens 120 Sekunden am Stück und 300 je Anfrage, und fragt dann noch\n"
         "  einmal; verlangt Alltron eine längere Pause, schlagen die Artikel fehl.\n"
         "\n"
         "Exit-Status: 0 alles erfolgreich, 1 Artikel fehlgeschlagen, nicht gefunden, mit\n"
         "  nicht gelesenem Feld, mit zurückgehaltenem Preis, unvollständig exportiert oder\n"
         "  vielleicht geschrieben (PROFFIX hat nicht geantwortet: bitte dort nachsehen),\n"
         "  2 Aufruf oder Konfiguration fehlerhaft, 3 PROFFIX oder Alltron nicht erreichbar,\n"
         "  4 Ausgabe nicht möglich (z. B. mit | head; die Arbeit ist getan, siehe Bericht),\n"
         "  5 ein anderer Lauf mit derselben Konfiguration ist noch nicht fertig,\n"
         "  130 mit Ctrl+C abgebrochen (die übrigen Artikel sind nicht bearbeitet).\n";
}

// args holds the words after the program name. The order of steps matters: the parse fills o,
// WrongArguments converts its texts, and only then are the values used.
int Run(const std::vector<std::string>& args, const Environment& env) {
  // Declared before app because the options keep references to these variables and write to them
  // during the parse.
  Options o;
  bool help = false;
  bool version = false;
  CLI::App app("orvandel");
  // Without a name this removes CLI11's own help flag, which would stop the parse and produce
  // CLI11's English help. The plain flags below only set a bool.
  app.set_help_flag();
  app.add_flag("-h,--help", help);
  app.add_flag("-V,--version", version);
  CLI::App* import = app.add_subcommand("import");
  CLI::App* document = app.add_subcommand("document");
  CLI::App* exporting = app.add_subcommand("export");
  CLI::App* check = app.add_subcommand("check");
  // Each command gets its own help flag on the same bool, so that "orvandel import --help" works
  // like "orvandel --help".
  for (CLI::App* cmd : {import, document, exporting, check}) {
    cmd->set_help_flag();
    cmd->add_flag("-h,--help", help);
    AddCommon(*cmd, o);
  }
  for (CLI::App* cmd : {import, document, exporting}) AddArticles(*cmd, o);
  import->add_flag("--dry-run", o.dry_run);
  import->add_option("--fields", o.fields);
  import->add_flag("--from-erp", o.from_erp);
  // The option is kept because its count tells whether it was given, which the text alone cannot
  // when the value is empty.
  CLI::Option* erp_filter = import->add_option("--erp-filter", o.erp_filter);
  std::vector<CLI::Option*> max_price_change;
  for (CLI::App* cmd : {import, document}) {
    max_price_change.push_back(cmd->add_option("--max-price-change", o.max_price_change_text));
  }
  document->add_option("--type", o.type);
  document->add_option("--address", o.address_text);
  document->add_flag("--free", o.free);
  document->add_flag("--dry-run", o.dry_run);
  exporting->add_option("--output", o.output);
  check->add_option("NUMMER", o.check_number);
  // None is allowed too: --help and --version stand alone, and a missing command gets its own
  // message further down.
  app.require_subcommand(0, 1);
  // Unknown words and options are named by our own German message below.
  app.allow_extras();
  // The commands need the setting as well, since an unknown option after "import" is met by that
  // command's parser. The leftovers are what remaining(true) returns in WrongArguments.
  for (CLI::App* cmd : {import, document, exporting, check}) cmd->allow_extras();

  // CLI11 takes a vector of arguments from its back, so the first argument has to be the last
  // element.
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
  // import and document each have an option object of their own for the same text; either one
  // counts.
  for (const CLI::Option* option : max_price_change) {
    o.max_price_change_given = o.max_price_change_given || option->count() > 0;
  }
  std::string wrong;
  // Runs before the checks for import, so that only the first mistake found is reported.
  if (!help && !version) wrong = WrongArguments(app, *document, o);
  if (wrong.empty() && !help && !version && import->parsed()) {
    // A filter only narrows the articles that PROFFIX supplies, so without --from-erp it would
    // have nothing to act on.
    if (erp_filter->count() > 0 && !o.from_erp) {
      wrong = "--erp-filter gilt nur zusammen mit --from-erp.";
    } else if (o.from_erp && (!o.numbers.empty() || !o.files.empty() || o.cart)) {
      wrong =
          "--from-erp nimmt die Artikelnummern aus PROFFIX; Artikelnummern, --file oder "
          "--cart gehen nicht dazu.";
    }
  }
  if (!wrong.empty()) {
    env.err << "Fehler im Aufruf: " << wrong << "\n"
            << "Hilfe mit: orvandel --help\n";
    return kUsage;
  }
  // Help wins when both flags are given.
  if (help) {
    env.out << Usage() << std::flush;
    return kOk;
  }
  if (version) {
    env.out << "orvandel " << env.version << "\n" << std::flush;
    return kOk;
  }

  // Every ERP request of the run gets the limit asked for (a run in the same process before
  // may have set another one).
  erprest::SetRequestTimeLimit(o.timeout_seconds > 0 ? std::chrono::seconds(o.timeout_seconds)
                                                     : erprest::kDefaultRequestTimeLimit);

  if (!import->parsed() && !document->parsed() && !exporting->parsed() && !check->parsed()) {
    env.err << "Kein Befehl angegeben.\nHilfe mit: orvandel --help\n";
    return kUsage;
  }
  // The workflows' own lines (progress, logins) are not part of the command line's output.
  std::istringstream no_input;
  // Must outlive the stream quiet, which keeps a pointer to it, and the ScopedConsole that uses
  // quiet. The input beside it is empty, so a read from it meets the end at once and does not wait
  // for a user.
  Discard discard;
  std::ostream quiet(&discard);
  Printer printer(env);
  // Ctrl+C in a long run: the articles at work are finished and everything is reported.
  std::optional<interrupt::Noted> noted;
  // check installs no handler, so Ctrl+C acts on it as it did before the call. For the other
  // commands noted lives until Run returns, also through the catch blocks, and its destructor then
  // takes the handler away again.
  if (!check->parsed()) {
    noted.emplace(std::string(env.progress ? "\n" : "") +
                  "Abbruch mit Ctrl+C: Die Artikel in Arbeit werden fertig, die übrigen nicht "
                  "bearbeitet; dann folgen die Ergebnisse. Ein zweites Ctrl+C beendet sofort.\n");
  }
  // A closed standard output or error (| head) ends no run: the work is finished, the report
  // written, and the status says what was lost.
  KeepRunningOnClosedOutput();
  try {
    console::ScopedConsole scoped(no_input, quiet, quiet);
    int status = kUsage;
    // Exactly one of these four runs: the parser allows at most one command, and a call without
    // any has returned above. So kUsage does not survive as the status.
    if (import->parsed()) status = Import(o, env, printer);
    if (document->parsed()) status = Document(o, env, printer);
    if (exporting->parsed()) status = Export(o, env, printer);
    if (check->parsed()) status = Check(o, env, printer);
    // A failed stream stays failed until it is cleared, so a write lost early in the run still
    // shows here. Lost output replaces only kOk and kSomeFailed; another status, such as one for
    // an unreachable service, says more and is kept.
    const bool lost = env.out.fail() || env.err.fail();
    return lost && (status == kOk || status == kSomeFailed) ? kOutputLost : status;
  } catch (const UsageError& e) {
    // The exception brings its own text and exit status, so a command can end the run from deep
    // inside with a status other than the general one below.
    env.err << e.message << "\n";
    return e.status;
  } catch (const std::exception& e) {
    // Nothing the commands meet ends the program unreported.
    env.err << "Fehler: " << e.what() << "\n";
    return kSomeFailed;
  }
}

}  // namespace orvandel::cli
