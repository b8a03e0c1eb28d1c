#include "cli/cli.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/workflows/workflow_fixture.h"

namespace orvandel::cli {
namespace {

struct Ran {
  int status;
  std::string out;
  std::string err;
};

class CliTest : public testsupport::WorkflowTest {
 public:
  void SetUp() override {
    WorkflowTest::SetUp();
    // The run reads the configuration from its file, as the program does.
    configurator::WriteConfig();
    configurator::ResetStore();
  }

  Ran Run(const std::vector<std::string>& args, const std::string& input = "",
          bool terminal = false) {
    std::istringstream cin(input);
    std::ostringstream cout;
    std::ostringstream cerr;
    const Environment env{shop.BaseUrl(), "9.8.7", cin, cout, cerr, terminal, false};
    const int status = cli::Run(args, env);
    if (!terminal) {
      EXPECT_EQ(cout.str().find('\x1b'), std::string::npos) << "escape byte in piped output";
    }
    EXPECT_EQ(cerr.str().find('\x1b'), std::string::npos) << "escape byte in piped errors";
    return {status, cout.str(), cerr.str()};
  }

  /// "METHOD path" of the ERP requests that change something, the session's own excepted.
  std::vector<std::string> ErpWrites() const {
    std::vector<std::string> out;
    for (const auto& r : erp.Recorded()) {
      if (r.method == "GET" || r.path == "/pxapi/v2/PRO/Login") continue;
      out.push_back(r.method + " " + r.path);
    }
    return out;
  }

  std::vector<sim::HttpRequest> ErpRequests(const std::string& method,
                                            const std::string& path) const {
    std::vector<sim::HttpRequest> out;
    for (const auto& r : erp.Recorded()) {
      if (r.method == method && r.path == path) out.push_back(r);
    }
    return out;
  }
};

TEST_F(CliTest, ImportOfThreeWithOneUnknownCreatesTwoAndReportsTheThird) {
  const Ran r = Run({"import", "1012345", "1012346", "9999999", "--report", "bericht.csv"});
  EXPECT_EQ(r.status, kSomeFailed) << r.err;
  EXPECT_EQ(r.out,
            "OK\tArtikel '1012345' erstellt.\n"
            "OK\tArtikel '1012346' erstellt.\n"
            "X\tArtikel '9999999' nicht gefunden.\n"
            "3 Artikel: 2 erstellt, 1 nicht gefunden.\n");
  EXPECT_EQ(r.err, "");
  // The ERP gets the numbers as the pages give them, as from the menu.
  EXPECT_TRUE(erp.Article(" 1012345"));
  EXPECT_TRUE(erp.Article(" 1012346"));
  EXPECT_EQ(ErpWrites(),
            (std::vector<std::string>{"POST /pxapi/v2/LAG/Artikel", "POST /pxapi/v2/LAG/Artikel"}));
  ExpectSessionsClosed({{"LAG"}});
  const std::string written =
      "Bezeichnung1 Bezeichnung2 Bezeichnung3 Verkaufspreis1 Steuercode1 Gewicht EinheitLager "
      "EinheitRechnung Einkaufspreis Waehrung Ertragskonto Steuercode KeinBestand";
  EXPECT_EQ(ReadFile("bericht.csv"),
            "ArtikelNr,Ergebnis,Felder,Meldung\n"
            "1012345,erstellt," +
                written +
                ",\n"
                "1012346,erstellt," +
                written +
                ",\n"
                "9999999,nicht gefunden,,\n");

  // Nothing changed since: the second run writes nothing.
  erp.ClearRecorded();
  const Ran again = Run({"import", "1012345", "1012346", "9999999"});
  EXPECT_EQ(again.status, kSomeFailed);
  EXPECT_EQ(again.out,
            "OK\tArtikel '1012345' unverändert.\n"
            "OK\tArtikel '1012346' unverändert.\n"
            "X\tArtikel '9999999' nicht gefunden.\n"
            "3 Artikel: 2 unverändert, 1 nicht gefunden.\n");
  EXPECT_EQ(ErpWrites(), std::vector<std::string>{});
}

TEST_F(CliTest, DryRunShowsNewAndChangedFieldsAndSendsNoWrite) {
  erp.PutArticle(R"({"ArtikelNr":" 1012346","Bezeichnung1":"alt"})");
  const Ran r = Run({"import", "--dry-run", "1012345", "1012346", "--report", "plan.csv"});
  EXPECT_EQ(r.status, kOk) << r.err;
  EXPECT_EQ(ErpWrites(), std::vector<std::string>{});
  EXPECT_NE(r.out.find("INFO\tArtikel '1012345' neu.\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("INFO\tArtikel '1012346' ändert:\n\tBezeichnung1: alt → " +
                       shop.Find("1012346")->name + "\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(*erp.Article(" 1012346"), R"({"ArtikelNr":" 1012346","Bezeichnung1":"alt"})");
  EXPECT_FALSE(erp.Article(" 1012345"));
  ExpectSessionsClosed({{"LAG"}});
}

TEST_F(CliTest, FieldsLimitTheUpdateBodyToThoseFieldsAndTheNumber) {
  erp.PutArticle(R"({"ArtikelNr":" 1012345","Bezeichnung1":"alt","Einkaufspreis":"1.00"})");
  const Ran r = Run({"import", "--fields", "Einkaufspreis", "1012345"});
  EXPECT_EQ(r.status, kOk) << r.err;
  EXPECT_EQ(r.out,
            "OK\tArtikel '1012345' aktualisiert: Einkaufspreis\n"
            "1 Artikel: 1 aktualisiert.\n");
  const auto puts = ErpRequests("PUT", "/pxapi/v2/LAG/Artikel/%201012345");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(puts[0].body),
            nlohmann::json::parse(R"({"ArtikelNr":" 1012345","Einkaufspreis":"1189.50"})"));
  // The other stored values stay.
  EXPECT_NE(erp.Article(" 1012345")->find(R"("Bezeichnung1":"alt")"), std::string::npos);
}

TEST_F(CliTest, DocumentFromAFileCarriesTheQuantitiesAsMenge) {
  WriteFile("# Offerte Kunde\n1012345;2\n\n  1012346 ; 3.5 \n1012345\n", "liste.txt");
  const Ran r = Run({"document", "--type", "OF", "--address", "1", "--file", "liste.txt"});
  EXPECT_EQ(r.status, kOk) << r.err;
  const auto posts = ErpRequests("POST", "/pxapi/v2/AUF/Dokument");
  ASSERT_EQ(posts.size(), 1u);
  const auto body = nlohmann::json::parse(posts[0].body);
  std::vector<std::pair<std::string, double>> positions;
  for (const auto& p : body.at("Positionen")) {
    positions.emplace_back(p.at("Artikel").at("ArtikelNr").get<std::string>(),
                           p.at("Menge").get<double>());
  }
  EXPECT_EQ(positions,
            (std::vector<std::pair<std::string, double>>{{" 1012345", 3}, {" 1012346", 3.5}}));
  EXPECT_NE(r.out.find("OK\tDas Dokument 'OF "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("' wurde erfolgreich erstellt.\n"), std::string::npos) << r.out;
}

TEST_F(CliTest, ListFromStandardInputWithColoursOnATerminal) {
  const Ran r =
      Run({"import", "--dry-run", "--file", "-"}, "# Liste\n1012345\n\n9999999;2\n", true);
  EXPECT_EQ(r.status, kSomeFailed) << r.err;
  EXPECT_EQ(r.out,
            "\x1b[33mINFO\t\x1b[0mArtikel '1012345' neu.\n"
            "\x1b[31mX\t\x1b[0mArtikel '9999999' nicht gefunden.\n"
            "2 Artikel: 1 neu, 1 nicht gefunden.\n");
  EXPECT_EQ(ErpWrites(), std::vector<std::string>{});
}

TEST_F(CliTest, DocumentDryRunPrintsThePositionsAndSendsNothingToTheErp) {
  const Ran r = Run({"document", "--type", "OF", "--address", "1", "--dry-run", "1012345:4"});
  EXPECT_EQ(r.status, kOk) << r.err;
  EXPECT_EQ(r.out, "Position 10: 1012345 Menge 4\n");
  EXPECT_EQ(erp.Recorded().size(), 0u);
}

TEST_F(CliTest, ExportWritesTheCsvFileForTheArticles) {
  const Ran r = Run({"export", "--output", "aus.csv", "1012345"});
  EXPECT_EQ(r.status, kOk) << r.err;
  const std::string csv = ReadFile("aus.csv");
  EXPECT_EQ(csv.substr(0, csv.find('\n')),
            "ArtikelNr,Bezeichnung1,Bezeichnung2,Bezeichnung3,Bezeichnung4,Bezeichnung5,"
            "Einkaufspreis,Verkaufspreis1,Gewicht,Waehrung,Steuercode");
  EXPECT_NE(csv.find("\n\" 1012345\",\"Lenovo ThinkPad T14 Gen 4"), std::string::npos) << csv;
  EXPECT_EQ(erp.Recorded().size(), 0u);
}

TEST_F(CliTest, CheckPassesWithACompleteConfigurationAndLogsInOnce) {
  const Ran r = Run({"check"});
  EXPECT_EQ(r.status, kOk) << r.err;
  EXPECT_EQ(r.out,
            "OK\tPROFFIX\nOK\tAlltron\nOK\tStandard.Dokument\nOK\tStandard.Artikel\n"
            "OK\tAngemeldet an PROFFIX REST-API\n");
  EXPECT_EQ(erp.Sessions(), std::vector<std::string>{});
}

TEST_F(CliTest, UsageAndConfigurationErrorsExitTwoNamingTheCauseAndSendNothing) {
  const struct {
    std::vector<std::string> args;
    std::string in_err;
  } cases[] = {
      {{"import"}, "Keine Artikel angegeben"},
      {{"import", "1012345:x"}, "ungültige Menge 'x'"},
      {{"import", "1012345:0"}, "ungültige Menge '0'"},
      {{"import", "--fields", "Preis", "1012345"}, "--fields: unbekanntes Feld 'Preis'"},
      {{"import", "--file", "fehlt.txt"}, "--file: die Datei 'fehlt.txt'"},
      {{"document", "--address", "1", "1012345"},
       "Fehler im Aufruf: --type fehlt: der Dokumenttyp (z. B. OF).\n"},
      {{"document", "--type", "OF", "1012345"},
       "Fehler im Aufruf: --address fehlt: die Adressnummer des Kunden.\n"},
      {{"document", "--type", "OF", "--address", "eins", "1012345"},
       "Fehler im Aufruf: --address: ungültige Adressnummer 'eins' (eine ganze Zahl ab 1).\n"},
      {{"document", "--type", "OF", "--address", "0", "1012345"},
       "--address: ungültige Adressnummer '0'"},
      {{"import", "--config", "anders.json", "1012345"},
       "Die Konfiguration 'anders.json' fehlt. Einmal ohne Argumente starten, um sie "
       "einzurichten.\n"},
      {{"check", "--config", "."},
       "Die Konfiguration '.' kann nicht gelesen werden: read .: not a file\n"},
      {{"frobnicate"}, "Fehler im Aufruf: unbekannter Befehl 'frobnicate'.\n"},
      {{"import", "--frob", "1012345"}, "Fehler im Aufruf: unbekannte Option '--frob'.\n"},
      {{"import", "1012345", "--file"}, "Fehler im Aufruf: --file braucht einen Wert.\n"},
      {{"import", "--report", "a.csv", "--report", "b.csv", "1012345"},
       "Fehler im Aufruf: --report ist mehr als einmal angegeben.\n"},
      {{}, "Kein Befehl angegeben"},
  };
  for (const auto& c : cases) {
    const Ran r = Run(c.args);
    EXPECT_EQ(r.status, kUsage) << c.in_err;
    EXPECT_NE(r.err.find(c.in_err), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << c.in_err;
  }
  EXPECT_EQ(erp.Recorded().size(), 0u);
  EXPECT_TRUE(shop.RequestsTo("/json/searchSuggestion").empty());
}

TEST_F(CliTest, MissingConfigurationEntryIsNamedAndTheFileIsNotRewritten) {
  WriteFile(R"({"PROFFIX":{"URL":"","Port":"1","Benutzer":"a","Passwort":"b","Datenbank":"c"}})");
  const auto files = Files();
  const Ran r = Run({"import", "1012345"});
  EXPECT_EQ(r.status, kUsage);
  EXPECT_NE(r.err.find("[url]"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(),
            R"({"PROFFIX":{"URL":"","Port":"1","Benutzer":"a","Passwort":"b","Datenbank":"c"}})");
  EXPECT_EQ(Files(), files);
}

TEST_F(CliTest, AnUnreachableErpExitsThree) {
  erp.Stop();
  const Ran r = Run({"import", "1012345"});
  EXPECT_EQ(r.status, kUnreachable);
  EXPECT_NE(r.err.find("Fehler beim Login der REST-API"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST_F(CliTest, AWrongShopPasswordExitsThreeBeforeAnythingIsReadOrWritten) {
  shop.SetAccount(sim::FakeShop::kDemoUser, "ein-anderes-passwort");
  const std::vector<std::string> commands[] = {
      {"import", "1012345"},
      {"import", "--dry-run", "--cart"},
      {"document", "--type", "OF", "--address", "1", "1012345"},
      {"export", "1012345"},
  };
  for (const auto& args : commands) {
    const Ran r = Run(args);
    EXPECT_EQ(r.status, kUnreachable) << args[0];
    EXPECT_EQ(r.err,
              "Der Benutzer 'demo@orvandel.ch' konnte nicht in Alltron eingeloggt werden: Der "
              "Shop zeigt wieder das Anmeldeformular; Benutzername oder Passwort stimmen wohl "
              "nicht.\n")
        << args[0];
    EXPECT_EQ(r.out, "") << args[0];
  }
  EXPECT_TRUE(erp.Recorded().empty());
  for (const auto& r : shop.Requests()) {
    EXPECT_TRUE(r.path == "/anmelden" || r.path == "/action/account/login") << r.path;
  }
  EXPECT_FALSE(std::filesystem::exists("export-alltron-artikel.csv"));
}

TEST_F(CliTest, PagesThatGaveNoCompleteArticleFailWithTheReasonAndAreNotWritten) {
  shop.SetPageVariant("1012346", sim::PageVariant::kNoPrice);
  shop.SetPageVariant("1012347", sim::PageVariant::kExtraWrapper);
  shop.SetFault(shop.Find("1020101")->Link(), {.status = 503});
  const Ran r =
      Run({"import", "1012345", "1012346", "1012347", "1020101", "--report", "bericht.csv"});
  EXPECT_EQ(r.status, kSomeFailed) << r.err;
  // The failures in the order the pages ended.
  for (const std::string line :
       {"X\tArtikel '1012346' fehlgeschlagen: Einkaufspreis fehlt\n",
        "X\tArtikel '1012347' fehlgeschlagen: keine Artikelnummer gefunden\n",
        "X\tArtikel '1020101' fehlgeschlagen: Status 503\n"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
  }
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "OK\tArtikel '1012345' erstellt.\n");
  EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1),
            "4 Artikel: 1 erstellt, 3 fehlgeschlagen.\n");
  const std::string report = ReadFile("bericht.csv");
  EXPECT_NE(report.find("\n1012346,fehlgeschlagen,,Einkaufspreis fehlt\n"), std::string::npos)
      << report;
  EXPECT_NE(report.find("\n1020101,fehlgeschlagen,,Status 503\n"), std::string::npos) << report;
  EXPECT_EQ(ErpWrites(), std::vector<std::string>{"POST /pxapi/v2/LAG/Artikel"});
  EXPECT_TRUE(erp.Article(" 1012345"));
}

TEST_F(CliTest, ALongListIsWrittenWholeAndReportedInTheOrderGiven) {
  // More numbers than one piece of pages: the ERP writes the first pieces while the shop
  // reads the next ones.
  std::vector<std::string> numbers;
  for (const auto& a : shop.Catalogue()) numbers.push_back(a.id);
  ASSERT_GE(numbers.size(), 25u);
  numbers.resize(25);
  std::reverse(numbers.begin(), numbers.end());
  std::string list;
  std::string expected;
  for (const auto& n : numbers) {
    list += n + "\n";
    expected += "OK\tArtikel '" + n + "' erstellt.\n";
  }
  const Ran r = Run({"import", "--file", "-"}, list);
  EXPECT_EQ(r.status, kOk) << r.err;
  EXPECT_EQ(r.out, expected + "25 Artikel: 25 erstellt.\n");
  EXPECT_EQ(ErpRequests("POST", "/pxapi/v2/LAG/Artikel").size(), 25u);
  ExpectSessionsClosed({{"LAG"}});
}

TEST_F(CliTest, ASearchTheShopDoesNotAnswerExitsThreeAndNamesEveryNumber) {
  shop.SetFault("/json/searchSuggestion", {.status = 503});
  const Ran r = Run({"import", "1012345", "1012346", "--report", "bericht.csv"});
  EXPECT_EQ(r.status, kUnreachable);
  EXPECT_NE(r.err.find("Die Suche bei Alltron ist fehlgeschlagen: "), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("X\tArtikel '1012345' fehlgeschlagen: Die Suche bei Alltron ist "),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("2 Artikel: 2 fehlgeschlagen.\n"), std::string::npos) << r.out;
  EXPECT_EQ(ErpWrites(), std::vector<std::string>{});
  EXPECT_EQ(ReadFile("bericht.csv").substr(0, 49),
            "ArtikelNr,Ergebnis,Felder,Meldung\n1012345,fehlges");
}

TEST_F(CliTest, ADocumentPostThatGotNoAnswerIsSentOnceAndNamedAsUncertain) {
  erp.DropAfterDoing("AUF/Dokument", 1);
  const Ran r = Run({"document", "--type", "AB", "--address", "1", "1012345"});
  EXPECT_EQ(r.status, kSomeFailed) << r.err;
  EXPECT_NE(r.out.find("X\tFehler beim Erstellen des Dokuments in PROFFIX: "), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("X\tPROFFIX hat nicht geantwortet: Das Dokument vom Typ 'AB' für die "
                       "Adresse 1 wurde vielleicht erstellt, vielleicht nicht. Bitte in PROFFIX "
                       "nachsehen, bevor Sie es noch einmal erstellen.\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(ErpRequests("POST", "/pxapi/v2/AUF/Dokument").size(), 1u);
  EXPECT_EQ(erp.Documents().size(), 1u);
}

TEST_F(CliTest, FreePositionsCarryTheQuantitiesAsMengeToo) {
  WriteFile("1012345;2\n1012346;3.5\n", "liste.txt");
  for (const bool dry_run : {true, false}) {
    std::vector<std::string> args = {"document", "--type", "OF",     "--address",
                                     "1",        "--free", "--file", "liste.txt"};
    if (dry_run) args.push_back("--dry-run");
    const Ran r = Run(args);
    EXPECT_EQ(r.status, kOk) << r.err;
    if (dry_run) {
      EXPECT_EQ(r.out, "Position 10: " + shop.Find("1012345")->name +
                           " Menge 2\nPosition 20: " + shop.Find("1012346")->name + " Menge 3.5\n");
    }
  }
  const auto posts = ErpRequests("POST", "/pxapi/v2/AUF/Dokument");
  ASSERT_EQ(posts.size(), 1u);
  const auto body = nlohmann::json::parse(posts[0].body);
  std::vector<std::pair<int, double>> positions;
  for (const auto& p : body.at("Positionen")) {
    positions.emplace_back(p.at("Positionstyp").get<int>(), p.at("Menge").get<double>());
  }
  EXPECT_EQ(positions, (std::vector<std::pair<int, double>>{{2, 2}, {2, 3.5}}));
}

TEST_F(CliTest, HelpAndVersionAnswerWithoutReadingOrWritingAFile) {
  for (const auto& name : Files()) std::filesystem::remove_all(name);
  const Ran version = Run({"--version"});
  EXPECT_EQ(version.status, kOk);
  EXPECT_EQ(version.out, "orvandel 9.8.7\n");
  const Ran help = Run({"-h"});
  EXPECT_EQ(help.status, kOk);
  EXPECT_EQ(help.out, Usage());
  EXPECT_NE(help.out.find("orvandel import   [--dry-run]"), std::string::npos);
  EXPECT_EQ(Files(), std::vector<std::string>{});
}

}  // namespace
}  // namespace orvandel::cli
