/*
 * Runs the program's commands in the test's own process against a fake ERP and a fake shop, and
 * compares exit status, both output streams, report files and the requests the two servers
 * recorded. A test first shapes the servers with stored articles, page variants, faults or hooks,
 * then calls Run, which feeds string streams to cli::Run, and at the end asks the servers what
 * they hold. Several tests run the same command twice and clear the recorded requests in between,
 * so that the second check sees the second run alone. The configuration file, the request time
 * limit and the interrupt state outlive a single run, so tests that change them for a later step
 * put them back or check the next run's value. Parameterised fixtures repeat the update tests for
 * both ways the ERP can treat members that a PUT body leaves out.
 */
#include "cli/cli.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "base/interrupt.h"
#include "erprest/client.h"
#include "files/run_lock.h"
#include "net/pace.h"
#include "tests/workflows/workflow_fixture.h"

namespace orvandel::cli {
namespace {

// The result of one run. Output and errors are kept apart because the split is part of what is
// tested: a refused call must leave out empty and put its reason in err, while a failed article is
// a line in out.
struct Ran {
  int status;
  std::string out;
  std::string err;
};

// Fixture for whole commands. The servers erp and shop and the file helpers come from
// WorkflowTest; this class adds the call of the command line and filters over the ERP's recorded
// requests.
class CliTest : public testsupport::WorkflowTest {
 public:
  // The base class goes first because the servers and the working directory it prepares are needed
  // by what follows. A test that needs another configuration overwrites the file afterwards,
  // before its first Run.
  void SetUp() override {
    WorkflowTest::SetUp();
    // The run reads the configuration from its file, as the program does.
    configurator::WriteConfig();
    configurator::ResetStore();
    pace::testing::Reset();  // no pause of an earlier shop on the same port
  }

  // The input string takes the place of standard input and matters to commands given "--file -".
  // With terminal left false the run counts as piped, and RunAt then also demands output without
  // colours.
  Ran Run(const std::vector<std::string>& args, const std::string& input = "",
          bool terminal = false) {
    return RunAt(shop.BaseUrl(), args, input, terminal);
  }

  /// As Run, against the shop at shop_url.
  Ran RunAt(const std::string& shop_url, const std::vector<std::string>& args,
            const std::string& input = "", bool terminal = false) {
    // String streams stand in for the process's own, so a run leaves nothing on the test's console
    // and its output can be compared byte for byte, tabs and line ends included.
    std::istringstream cin(input);
    std::ostringstream cout;
    std::ostringstream cerr;
    // The shop's address and the version are handed in here rather than read from the
    // configuration, which is why one test can point two runs at two shops and why the version
    // test expects 9.8.7.
    const Environment env{shop_url, "9.8.7", cin, cout, cerr, terminal, false};
    const int status = cli::Run(args, env);
    // This check goes with every run of the fixture, so a colour code that slips into piped output
    // fails whichever test meets it. On a terminal the codes are wanted, and the test compares
    // them itself.
    if (!terminal) {
      EXPECT_EQ(cout.str().find('\x1b'), std::string::npos) << "escape byte in piped output";
    }
    // Errors are held to the plain form even when the run is told that it writes to a terminal.
    EXPECT_EQ(cerr.str().find('\x1b'), std::string::npos) << "escape byte in piped errors";
    return {status, cout.str(), cerr.str()};
  }

  /// "METHOD path" of the ERP requests that change something, the session's own excepted.
  std::vector<std::string> ErpWrites() const {
    std::vector<std::string> out;
    for (const auto& r : erp.Recorded()) {
      // Login and logout are a POST and a DELETE on this same path, so leaving out the path drops
      // both. What stays are writes to articles and documents, in the order the ERP received them.
      if (r.method == "GET" || r.path == "/pxapi/v2/PRO/Login") continue;
      out.push_back(r.method + " " + r.path);
    }
    return out;
  }

  // Gives whole requests, so that a test can look at bodies and query values as well as count
  // them. The path is compared as it was sent: the article " 1012345" is found under "%201012345",
  // with its leading blank encoded.
  std::vector<sim::HttpRequest> ErpRequests(const std::string& method,
                                            const std::string& path) const {
    std::vector<sim::HttpRequest> out;
    for (const auto& r : erp.Recorded()) {
      if (r.method == method && r.path == path) out.push_back(r);
    }
    return out;
  }
};

// One number the shop does not know turns the status into kSomeFailed but does not stop the
// others: two articles are created and the third gets its own line. The second half repeats the
// command to show that an import settles, with no write when shop and ERP agree.
TEST_F(CliTest, ImportOfThreeWithOneUnknownCreatesTwoAndReportsTheThird) {
  const Ran r = Run({"import", "1012345", "1012346", "9999999", "--report", "bericht.csv"});
  EXPECT_EQ(r.status, kSomeFailed) << r.err;
  // Lines follow the order of the arguments, each with its mark and a tab, and the tally comes
  // last. Its parts add up to the number of articles: 2 created and 1 not found make 3.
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
  // The fields the create carried, in the order they are written. The names are joined by blanks,
  // so the Felder cell holds no comma and stands in the CSV without quotes. Bezeichnung4 and
  // Bezeichnung5 are not in the list for these two articles.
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
  // The status stays kSomeFailed although nothing had to be written, because the unknown number
  // counts anew in each run.
  const Ran again = Run({"import", "1012345", "1012346", "9999999"});
  EXPECT_EQ(again.status, kSomeFailed);
  EXPECT_EQ(again.out,
            "OK\tArtikel '1012345' unverändert.\n"
            "OK\tArtikel '1012346' unverändert.\n"
            "X\tArtikel '9999999' nicht gefunden.\n"
            "3 Artikel: 2 unverändert, 1 nicht gefunden.\n");
  EXPECT_EQ(ErpWrites(), std::vector<std::string>{});
}

// The two numbers cover both answers of a dry run: 1012345 is absent from the ERP and shows as
// new, 1012346 is stored with another name and shows the change. Pending changes are no failure,
// so the status is kOk.
TEST_F(CliTest, DryRunShowsNewAndChangedFieldsAndSendsNoWrite) {
  erp.PutArticle(R"({"ArtikelNr":" 1012346","Bezeichnung1":"alt"})");
  // The snapshot is taken after the ERP took the article in, so the later comparison is with the
  // ERP's own form of it and not with the text put in above.
  const std::string stored = *erp.Article(" 1012346");
  const Ran r = Run({"import", "--dry-run", "1012345", "1012346", "--report", "plan.csv"});
  EXPECT_EQ(r.status, kOk) << r.err;
  EXPECT_EQ(ErpWrites(), std::vector<std::string>{});
  EXPECT_NE(r.out.find("INFO\tArtikel '1012345' neu.\n"), std::string::npos) << r.out;
  // The old value stands before the arrow and the shop's after it, on a line of its own under the
  // article. The name is taken from the shop's catalogue so that the test does not depend on its
  // wording.
  EXPECT_NE(r.out.find("INFO\tArtikel '1012346' ändert:\n\tBezeichnung1: alt → " +
                       shop.Find("1012346")->name + "\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(*erp.Article(" 1012346"), stored);
  EXPECT_FALSE(erp.Article(" 1012345"));
  ExpectSessionsClosed({{"LAG"}});
}

// An existence check the ERP does not answer for sends the article as new, as the menu
// does: the ERP refuses a second article with the number it holds, and creates one it lacks.
// A dry run cannot ask the ERP and fails the article.
TEST_F(CliTest, AnUnansweredCheckSendsTheArticleAsNewAndTheErpRefusesADouble) {
  // Of the two articles this one exists already, so the same unanswered check leads once to a
  // refusal and once to a creation.
  erp.PutArticle(R"({"ArtikelNr":" 1012345","Bezeichnung1":"alt"})");
  const std::string stored = *erp.Article(" 1012345");
  const std::string broken = R"({"Type":"ERROR","Message":"Kaputt","Fields":[]})";
  // The forced answer is bound to the path of the single article, whose leading blank is encoded
  // as %20. The create goes to LAG/Artikel without a number, so it is answered normally and the
  // ERP can decide about the double.
  for (const char* nr : {"%201012345", "%201012346"}) {
    erp.ForceStatus(500, 1, broken, "application/json", std::string("LAG/Artikel/") + nr);
  }
  const Ran r = Run({"import", "1012345", "1012346", "--report", "bericht.csv"});
  EXPECT_EQ(r.status, kSomeFailed) << r.err;
  // The ERP's 409 is passed on in the article's line, and the run goes on to the next article. One
  // success and one failure give kSomeFailed.
  EXPECT_EQ(r.out,
            "X\tArtikel '1012345' fehlgeschlagen: Status: 409, Type: ALREADY_EXISTS, Message: Der "
            "Artikel ' 1012345' existiert bereits., Fields: [ArtikelNr]\n"
            "OK\tArtikel '1012346' erstellt.\n"
            "2 Artikel: 1 erstellt, 1 fehlgeschlagen.\n");
  EXPECT_EQ(ErpWrites(),
            (std::vector<std::string>{"POST /pxapi/v2/LAG/Artikel", "POST /pxapi/v2/LAG/Artikel"}));
  // The refused create must leave the stored article byte for byte as it was. Had the run sent an
  // update instead, the name 'alt' would be gone.
  EXPECT_EQ(*erp.Article(" 1012345"), stored);
  EXPECT_TRUE(erp.Article(" 1012346"));

  erp.ClearRecorded();
  // For the dry run the check is the whole point, since new or changed cannot be told without it.
  // So the article fails with the ERP's status and message instead of being announced as new.
  erp.ForceStatus(500, 1, broken, "application/json", "LAG/Artikel/%201012347");
  const Ran dry = Run({"import", "--dry-run", "1012347"});
  EXPECT_EQ(dry.status, kSomeFailed) << dry.err;
  EXPECT_EQ(dry.out,
            "X\tArtikel '1012347' fehlgeschlagen: Status: 500, Type: ERROR, Message: Kaputt\n"
            "1 Artikel: 1 fehlgeschlagen.\n");
  EXPECT_EQ(ErpWrites(), std::vector<std::string>{});
  EXPECT_FALSE(erp.Article(" 1012347"));
}

// Adds the ERP's treatment of left-out members as the parameter, so that each test of this suite
// runs once for every value given at the instantiation.
class FieldsUnderPutTest : public CliTest,
                           public ::testing::WithParamInterface<sim::FakeErp::PutLeftOut> {};

// --fields changes only the fields named: the update sends them with the shop's values and
// every other member as the ERP holds it (a reference by its key), so nothing else changes,
// whichever way the ERP's PUT treats the members a body leaves out (the test runs both ways).
TEST_P(FieldsUnderPutTest, ChangeOnlyThoseFieldsAndSendTheOthersBackAsHeld) {
  // Has to be set before the import, since it decides what the PUT of this run does to stored
  // members that its body does not name.
  erp.SetPutLeftOut(GetParam());
  // The stored article mixes what the shop also supplies with ExterneNotizen, which is not among
  // the fields an import writes. If that member went missing from the update, an ERP that clears
  // left-out members would lose it.
  erp.PutArticle(R"({"ArtikelNr":" 1012345","Bezeichnung1":"alt","Bezeichnung2":"Zeile zwei",)"
                 R"("Verkaufspreis1":"1399.00","Gewicht":"2.5","ExterneNotizen":"Lager B",)"
                 R"("EinheitLager":{"EinheitNr":"STK"},"Einkaufspreis":"1100.00",)"
                 R"("Waehrung":{"WaehrungNr":"EUR"},"KeinBestand":true})");
  const Ran r = Run({"import", "--fields", "Einkaufspreis", "1012345"});
  EXPECT_EQ(r.status, kOk) << r.err;
  EXPECT_EQ(r.out,
            "OK\tArtikel '1012345' aktualisiert: Einkaufspreis\n"
            "1 Artikel: 1 aktualisiert.\n");
  const auto puts = ErpRequests("PUT", "/pxapi/v2/LAG/Artikel/%201012345");
  ASSERT_EQ(puts.size(), 1u);
  // The body shows where each value came from. Einkaufspreis is the shop's text "1189.50", while
  // Verkaufspreis1 and Gewicht went in as texts and come back as the numbers 1399 and 2.5, the way
  // the ERP answers them. Bezeichnung1 stays 'alt' although the shop has another name, because
  // --fields did not name it.
  EXPECT_EQ(puts[0].body,
            R"({"ArtikelNr":" 1012345","Bezeichnung1":"alt","Bezeichnung2":"Zeile zwei",)"
            R"("Verkaufspreis1":1399,"Gewicht":2.5,"ExterneNotizen":"Lager B",)"
            R"("EinheitLager":{"EinheitNr":"STK"},"Einkaufspreis":"1189.50",)"
            R"("Waehrung":{"WaehrungNr":"EUR"},"KeinBestand":true})"
            "\n");
  const auto held = nlohmann::json::parse(*erp.Article(" 1012345"));
  // The price was sent as the text "1189.50" and is held as the number 1189.5, so the next run has
  // to compare by value and not by spelling.
  EXPECT_EQ(held.at("Einkaufspreis"), 1189.5);
  EXPECT_EQ(held.at("Bezeichnung1"), "alt");
  EXPECT_EQ(held.at("Bezeichnung2"), "Zeile zwei");
  EXPECT_EQ(held.at("Verkaufspreis1"), 1399);
  EXPECT_EQ(held.at("Gewicht"), 2.5);
  EXPECT_EQ(held.at("ExterneNotizen"), "Lager B");
  EXPECT_EQ(held.at("EinheitLager").at("EinheitNr"), "STK");
  EXPECT_EQ(held.at("Waehrung").at("WaehrungNr"), "EUR");
  EXPECT_EQ(held.at("KeinBestand"), true);
  // What the ERP holds now is what the shop says: nothing more to write.
  erp.ClearRecorded();
  // With --fields the comparison is limited too: Bezeichnung1 still differs from the shop, and yet
  // the article counts as unchanged.
  const Ran again = Run({"import", "--fields", "Einkaufspreis", "1012345"});
  EXPECT_EQ(again.out, "OK\tArtikel '1012345' unverändert.\n1 Artikel: 1 unverändert.\n");
  EXPECT_EQ(ErpWrites(), std::vector<std::string>{});
}

// Runs the suite for both ways, with PutWayName giving each run a readable name, so that a failure
// tells which behaviour of the ERP broke it.
INSTANTIATE_TEST_SUITE_P(Put, FieldsUnderPutTest, testsupport::kBothPutWays,
                         testsupport::PutWayName);

// Follows quantities from a list file into the document's positions. The second command then shows
// that a document leaves an article already in the ERP as it is, and says so in the line.
TEST_F(CliTest, DocumentFromAFileCarriesTheQuantitiesAsMenge) {
  // The list has a comment line, an empty line, blanks around number and quantity, and one number
  // twice. A line without a quantity counts as 1, so 1012345 gets 2 + 1 = 3 and keeps its first
  // place, ahead of 1012346.
  WriteFile("# Offerte Kunde\n1012345;2\n\n  1012346 ; 3.5 \n1012345\n", "liste.txt");
  const Ran r = Run({"document", "--type", "OF", "--address", "1", "--file", "liste.txt"});
  EXPECT_EQ(r.status, kOk) << r.err;
  const auto posts = ErpRequests("POST", "/pxapi/v2/AUF/Dokument");
  // An assertion that ends the test here, because the next line reads the first request and would
  // reach past the end of an empty list.
  ASSERT_EQ(posts.size(), 1u);
  const auto body = nlohmann::json::parse(posts[0].body);
  std::vector<std::pair<std::string, double>> positions;
  for (const auto& p : body.at("Positionen")) {
    positions.emplace_back(p.at("Artikel").at("ArtikelNr").get<std::string>(),
                           p.at("Menge").get<double>());
  }
  // The positions carry the ERP's spelling of the number with its leading blank, while the lines
  // for the user show the number without it.
  EXPECT_EQ(positions,
            (std::vector<std::pair<std::string, double>>{{" 1012345", 3}, {" 1012346", 3.5}}));
  // The articles' lines first, each telling its position and what the article master got,
  // then the document, and the summary names it.
  EXPECT_EQ(r.out,
            "OK\tArtikel '1012345' übernommen: Position 10, Menge 3; im Artikelstamm erstellt.\n"
            "OK\tArtikel '1012346' übernommen: Position 20, Menge 3.5; im Artikelstamm "
            "erstellt.\n"
            "OK\tDas Dokument 'OF 1001' wurde erfolgreich erstellt.\n"
            "2 Artikel: 2 übernommen; Dokument 'OF 1001' erstellt.\n");

  // Again: the article master is left as it is, and the lines say so.
  const Ran again =
      Run({"document", "--type", "AB", "--address", "2", "1012345:1", "--report", "bericht.csv"});
  EXPECT_EQ(again.status, kOk) << again.err;
  EXPECT_EQ(again.out,
            "OK\tArtikel '1012345' übernommen: Position 10, Menge 1; im Artikelstamm "
            "unverändert.\n"
            "OK\tDas Dokument 'AB 1002' wurde erfolgreich erstellt.\n"
            "1 Artikel: 1 übernommen; Dokument 'AB 1002' erstellt.\n");
  // The message holds a comma and is therefore quoted. Felder is empty because this run wrote no
  // field of the article.
  EXPECT_EQ(ReadFile("bericht.csv"),
            "ArtikelNr,Ergebnis,Felder,Meldung\n"
            "1012345,übernommen,,\"Position 10, Menge 1; im Artikelstamm unverändert\"\n");
}

// The list comes from standard input through "-", and the run is told that its output is a
// terminal. An import accepts a quantity as in 9999999;2 and shows nothing of it.
TEST_F(CliTest, ListFromStandardInputWithColoursOnATerminal) {
  const Ran r =
      Run({"import", "--dry-run", "--file", "-"}, "# Liste\n1012345\n\n9999999;2\n", true);
  EXPECT_EQ(r.status, kSomeFailed) << r.err;
  // Only the mark and its tab are coloured, yellow for INFO and red for X, and the reset comes
  // before the article's text. The tally stays plain.
  EXPECT_EQ(r.out,
            "\x1b[33mINFO\t\x1b[0mArtikel '1012345' neu.\n"
            "\x1b[31mX\t\x1b[0mArtikel '9999999' nicht gefunden.\n"
            "2 Artikel: 1 neu, 1 nicht gefunden.\n");
  EXPECT_EQ(ErpWrites(), std::vector<std::string>{});
}

// A list saved by Excel ("CSV UTF-8", with a byte-order mark) or Notepad ("Unicode", UTF-16)
// is read as its numbers; one in another encoding is refused before the shop or the ERP is
// asked anything.
TEST_F(CliTest, AListAsWindowsProgramsSaveItIsReadAndAnotherEncodingRefusedFirst) {
  using namespace std::string_literals;
  // The byte-order mark is a literal of its own because a hexadecimal escape takes in every hex
  // digit that follows: written together, \xBF and the digits of the number would become one
  // escape. The line ends in CR LF, and the CR must not become part of the number.
  WriteFile(
      "\xEF\xBB\xBF"
      "1012345\r\n",
      "excel.csv");
  const Ran excel = Run({"import", "--dry-run", "--file", "excel.csv"});
  EXPECT_EQ(excel.status, kOk) << excel.err;
  EXPECT_EQ(excel.out, "INFO\tArtikel '1012345' neu.\n1 Artikel: 1 neu.\n");
  // FF FE marks UTF-16 with the low byte first, so each character is followed by a zero byte. The
  // suffix s keeps those zeros; as a plain C string the text would end at the first one. The
  // pieces are separate literals so that a digit after \0 is not read as part of an octal escape.
  // The text is 1012345;3.
  const Ran notepad =
      Run({"document", "--type", "OF", "--address", "1", "--dry-run", "--file", "-"},
          "\xFF\xFE"
          "1\0"
          "0\0"
          "1\0"
          "2\0"
          "3\0"
          "4\0"
          "5\0"
          ";\0"
          "3\0"
          "\r\0"
          "\n\0"s);
  EXPECT_EQ(notepad.status, kOk) << notepad.err;
  EXPECT_EQ(notepad.out,
            "INFO\tArtikel '1012345' vorgesehen: Position 10, Menge 3.\n"
            "1 Artikel: 1 vorgesehen; kein Dokument gesendet (--dry-run).\n");

  // Both dry runs above asked the shop, so the records are emptied here. Otherwise the checks at
  // the end that nothing was asked would fail for the wrong reason.
  erp.ClearRecorded();
  shop.ClearRequests();
  WriteFile("1012345\n1012346 \xC4nderung\n", "ansi.txt");
  // Import, document and export must refuse the list alike. The valid first line must not be
  // worked on either, since a list read in part would look like a finished run.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"import", "--file", "ansi.txt"},
        std::vector<std::string>{"document", "--type", "OF", "--address", "1", "--file",
                                 "ansi.txt"},
        std::vector<std::string>{"export", "--file", "ansi.txt"}}) {
    const Ran refused = Run(args);
    EXPECT_EQ(refused.status, kUsage) << args[0];
    EXPECT_EQ(refused.err,
              "--file ansi.txt Zeile 2: kein gültiges UTF-8. Die Liste bitte als UTF-8 oder als "
              "Unicode speichern.\n")
        << args[0];
    EXPECT_EQ(refused.out, "") << args[0];
  }
  EXPECT_TRUE(erp.Recorded().empty());
  EXPECT_TRUE(shop.Requests().empty());
  // This export has no --output, so this is where its file would appear. A refused call must not
  // leave one behind, not even an empty one.
  EXPECT_FALSE(std::filesystem::exists("export-alltron-artikel.csv"));
}

// Unlike the dry run of an import, which reads the ERP to compare, this one has nothing to ask it:
// not even a login is recorded. The summary says outright that no document was sent.
TEST_F(CliTest, DocumentDryRunPrintsThePositionsAndSendsNothingToTheErp) {
  const Ran r = Run({"document", "--type", "OF", "--address", "1", "--dry-run", "1012345:4"});
  EXPECT_EQ(r.status, kOk) << r.err;
  EXPECT_EQ(r.out,
            "INFO\tArtikel '1012345' vorgesehen: Position 10, Menge 4.\n"
            "1 Artikel: 1 vorgesehen; kein Dokument gesendet (--dry-run).\n");
  EXPECT_EQ(erp.Recorded().size(), 0u);
}

// An export takes the shop's data alone. The ERP's record stays empty, login included.
TEST_F(CliTest, ExportWritesTheCsvFileForTheArticles) {
  const Ran r = Run({"export", "--output", "aus.csv", "1012345"});
  EXPECT_EQ(r.status, kOk) << r.err;
  // A CSV row is exported, not created; the file's line follows the articles' lines.
  EXPECT_EQ(r.out,
            "OK\tArtikel '1012345' exportiert.\n"
            "1 Artikel erfolgreich in CSV 'aus.csv' geschrieben.\n"
            "1 Artikel: 1 exportiert.\n");
  const std::string csv = ReadFile("aus.csv");
  // Compares the header row alone, cut off at the first line end, since the columns are fixed
  // while the rows depend on the catalogue.
  EXPECT_EQ(csv.substr(0, csv.find('\n')),
            "ArtikelNr,Bezeichnung1,Bezeichnung2,Bezeichnung3,Bezeichnung4,Bezeichnung5,"
            "Einkaufspreis,Verkaufspreis1,Gewicht,Waehrung,Steuercode");
  // The number keeps the leading blank the ERP expects, and a field that begins with a blank is
  // quoted. The search starts with a line end so that the match is the start of a row.
  EXPECT_NE(csv.find("\n\" 1012345\",\"Lenovo ThinkPad T14 Gen 4"), std::string::npos) << csv;
  EXPECT_EQ(erp.Recorded().size(), 0u);
}

// A bare check first tests the sections of the configuration and then logs in to both servers.
// Afterwards no session is left open on either side, and the shop has seen exactly one logout.
TEST_F(CliTest, CheckPassesWithACompleteConfigurationAndLogsInOnce) {
  const Ran r = Run({"check"});
  EXPECT_EQ(r.status, kOk) << r.err;
  EXPECT_EQ(r.out,
            "OK\tPROFFIX\nOK\tAlltron\nOK\tStandard.Dokument\nOK\tStandard.Artikel\n"
            "OK\tAngemeldet an PROFFIX REST-API\nOK\tAngemeldet an Alltron\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(erp.Sessions(), std::vector<std::string>{});
  EXPECT_EQ(shop.LoggedInUsers(), std::vector<std::string>{});
  EXPECT_EQ(shop.RequestsTo("/action/account/logout").size(), 1u);
}

TEST_F(CliTest, CheckWithANumberReadsItsPageAndSaysForEachFieldWhetherItWasFound) {
  // These lines come before the article's in each check with a number, so they are kept once and
  // put in front of the expected text.
  const std::string checks =
      "OK\tPROFFIX\nOK\tAlltron\nOK\tStandard.Dokument\nOK\tStandard.Artikel\n"
      "OK\tAngemeldet an PROFFIX REST-API\nOK\tAngemeldet an Alltron\n";
  const Ran usual = Run({"check", "1012346"});
  EXPECT_EQ(usual.status, kOk) << usual.err;
  EXPECT_EQ(usual.out,
            checks + "OK\tArtikel '1012346': Seite " + shop.BaseUrl() +
                "/artikel/1012346/lenovo-thinkpad-e16-gen-1-amd-ryzen-5-7530u-16-gb-512-gb-ssd\n"
                "OK\tArtikelnummer: gefunden ('1012346')\n"
                "OK\tName: gefunden ('Lenovo ThinkPad E16 Gen 1, AMD Ryzen 5 7530U, 16 GB, 512 GB "
                "SSD')\n"
                "OK\tHerstellernummer: gefunden ('21JK0082MZ')\n"
                "OK\tBestand: gefunden ('34 Stück')\n"
                "OK\tUVP: gefunden ('999.00')\n"
                "OK\tEinkaufspreis: gefunden ('779.00')\n"
                "OK\tGewicht: gefunden ('1.77')\n"
                "OK\tKurzbeschreibung: gefunden ('16\" Notebook für KMU, AMD Ryzen 5, 16 GB RAM, "
                "512 GB SSD, Windows 11 Pro, Ziffernblock, Fingerabdruckleser')\n"
                "OK\tHerstellergarantie: gefunden ('24 Monate Bring-in')\n");
  // Each case changes the same page in one way and names the line that must report it. A field can
  // be found, found but empty, found with an unusable value, or not found. An empty description is
  // still OK, while a price in words is not.
  const struct {
    sim::PageVariant variant;
    std::string line;
  } cases[] = {
      {sim::PageVariant::kRowRemoved,
       "X\tGewicht: nicht gefunden (an seiner Stelle steht 'Kategorie')\n"},
      {sim::PageVariant::kDescRenamed,
       "X\tKurzbeschreibung: nicht gefunden (nicht auf der Seite)\n"},
      {sim::PageVariant::kDescEmpty, "OK\tKurzbeschreibung: gefunden, leer\n"},
      {sim::PageVariant::kRenamedClass, "X\tEinkaufspreis: nicht gefunden (nicht auf der Seite)\n"},
      {sim::PageVariant::kPriceInWords,
       "X\tEinkaufspreis: gefunden, aber keine Dezimalzahl ('auf Anfrage')\n"},
      {sim::PageVariant::kOtherArticle,
       "X\tArtikelnummer: die Seite zeigt einen anderen Artikel: 1012347 'HP EliteBook 840 G10, "
       "Intel Core i5-1335U, 16 GB, 512 GB SSD'\n"},
  };
  for (const auto& c : cases) {
    shop.SetPageVariant("1012346", c.variant);
    const Ran r = Run({"check", "1012346"});
    // The expected status follows from the expected line: one that starts with X means
    // kSomeFailed, any other means kOk. This spares a status column in the table.
    EXPECT_EQ(r.status, c.line.starts_with("X") ? kSomeFailed : kOk) << c.line;
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
  }
  // For a number the shop does not know there is no page to read, so a single line takes the place
  // of the list of fields. The checks before it passed, hence kSomeFailed and not kUnreachable.
  const Ran unknown = Run({"check", "9999999"});
  EXPECT_EQ(unknown.status, kSomeFailed);
  EXPECT_EQ(unknown.out, checks + "X\tArtikel '9999999' nicht gefunden.\n");
  // Nothing was written, and every session was closed.
  EXPECT_EQ(ErpWrites(), std::vector<std::string>{});
  EXPECT_EQ(shop.LoggedInUsers(), std::vector<std::string>{});
}

TEST_F(CliTest, UsageAndConfigurationErrorsExitTwoNamingTheCauseAndSendNothing) {
  // Each row pairs a wrong call with a part of its message. Rows with the full text also pin the
  // opening words and the full stop; shorter ones leave the rest free.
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
      {{"import", "--timeout", "0", "1012345"},
       "Fehler im Aufruf: --timeout: ungültige Sekundenzahl '0' (eine ganze Zahl von 1 bis "
       "86400).\n"},
      {{"document", "--type", "OF", "--address", "1", "--timeout", "1.5", "1012345"},
       "--timeout: ungültige Sekundenzahl '1.5'"},
      {{"export", "--timeout", "86401", "1012345"}, "--timeout: ungültige Sekundenzahl '86401'"},
      {{"check", "--timeout", "-3"}, "--timeout: ungültige Sekundenzahl '-3'"},
      {{"check", "--timeout"}, "Fehler im Aufruf: --timeout braucht einen Wert.\n"},
      {{}, "Kein Befehl angegeben"},
      {{"import", "--erp-filter", "ArtikelNr=='1001'", "1012345"},
       "Fehler im Aufruf: --erp-filter gilt nur zusammen mit --from-erp.\n"},
      {{"import", "--from-erp", "1012345"},
       "Fehler im Aufruf: --from-erp nimmt die Artikelnummern aus PROFFIX; Artikelnummern, "
       "--file oder --cart gehen nicht dazu.\n"},
      {{"import", "--from-erp", "--cart"}, "--from-erp nimmt die Artikelnummern aus PROFFIX"},
  };
  // The reason goes to standard error and out stays empty, so a script that reads the results
  // never takes a usage message for a line about an article.
  for (const auto& c : cases) {
    const Ran r = Run(c.args);
    EXPECT_EQ(r.status, kUsage) << c.in_err;
    EXPECT_NE(r.err.find(c.in_err), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << c.in_err;
  }
  // The calls must fail before any request: nothing at all is recorded at the ERP, and the shop's
  // search was not used.
  EXPECT_EQ(erp.Recorded().size(), 0u);
  EXPECT_TRUE(shop.RequestsTo("/json/searchSuggestion").empty());
}

// The file is valid JSON but its URL is empty. The run has to name the entry and must not write
// defaults or a repaired version over what the user has there.
TEST_F(CliTest, MissingConfigurationEntryIsNamedAndTheFileIsNotRewritten) {
  WriteFile(R"({"PROFFIX":{"URL":"","Port":"1","Benutzer":"a","Passwort":"b","Datenbank":"c"}})");
  // The list of files is taken before the run, so that a backup, a lock or a report left behind by
  // the refused run would show as well.
  const auto files = Files();
  const Ran r = Run({"import", "1012345"});
  EXPECT_EQ(r.status, kUsage);
  EXPECT_NE(r.err.find("[url]"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(),
            R"({"PROFFIX":{"URL":"","Port":"1","Benutzer":"a","Passwort":"b","Datenbank":"c"}})");
  EXPECT_EQ(Files(), files);
}

// With its server stopped the ERP refuses the login itself. That is kUnreachable rather than a
// failure of each article, so there is no article line and no tally.
TEST_F(CliTest, AnUnreachableErpExitsThree) {
  erp.Stop();
  const Ran r = Run({"import", "1012345"});
  EXPECT_EQ(r.status, kUnreachable);
  EXPECT_NE(r.err.find("Fehler beim Login der REST-API"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST_F(CliTest, AWrongShopPasswordExitsThreeBeforeAnythingIsReadOrWritten) {
  // Changes the password at the shop while the configuration keeps the old one, which is how a
  // password changed elsewhere looks to the program.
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
  // An empty record, without even a login, shows that the shop's login is settled before the ERP
  // is contacted. A run that is bound to fail at the shop therefore opens no session there.
  EXPECT_TRUE(erp.Recorded().empty());
  // The shop may have seen its login page and the login form, nothing else: no search, no cart and
  // no article page.
  for (const auto& r : shop.Requests()) {
    EXPECT_TRUE(r.path == "/anmelden" || r.path == "/action/account/login") << r.path;
  }
  EXPECT_FALSE(std::filesystem::exists("export-alltron-artikel.csv"));
}

// Three pages fail in three ways, by a price that is not there, a changed structure and an HTTP
// error, next to one good page. Each failure needs its reason in the output, and the good article
// is still written.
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
    // Each line is searched for by itself, so this test does not settle the order of the failures
    // among themselves.
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
  }
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "OK\tArtikel '1012345' erstellt.\n");
  // The output ends in a line end, so the search backwards starts one character before it and
  // finds the end of the line before. What follows is the last line, the tally.
  EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1),
            "4 Artikel: 1 erstellt, 3 fehlgeschlagen.\n");
  const std::string report = ReadFile("bericht.csv");
  EXPECT_NE(report.find("\n1012346,fehlgeschlagen,,Einkaufspreis fehlt\n"), std::string::npos)
      << report;
  EXPECT_NE(report.find("\n1020101,fehlgeschlagen,,Status 503\n"), std::string::npos) << report;
  // One create for the one complete article. A failed page must not lead to an article with gaps.
  EXPECT_EQ(ErpWrites(), std::vector<std::string>{"POST /pxapi/v2/LAG/Artikel"});
  EXPECT_TRUE(erp.Article(" 1012345"));
}

// The pages of a shop that changed, each under an article the ERP holds out of date: what was
// read right is written, a field not on the page is kept as the ERP holds it, and a page that
// cannot be trusted (a price in words, a price element renamed, another article) writes
// nothing. The dry run says the same and writes nothing.
TEST_F(CliTest, ChangedPagesWriteOnlyWhatWasReadRight) {
  // The article as an import of today's page left it, then out of date.
  ASSERT_EQ(Run({"import", "1012346"}).status, kOk);
  // Starts from a real import so that the references and the remaining members are right, and then
  // makes six fields differ from the shop. The wrong values are all distinct from the shop's, so a
  // kept field and an updated one can be told apart.
  auto old = nlohmann::json::parse(*erp.Article(" 1012346"));
  old["Bezeichnung1"] = "alt";
  old["Bezeichnung2"] = "alte Zeile,";
  old["Bezeichnung3"] = "zweite,";
  old["Verkaufspreis1"] = 900;
  old["Einkaufspreis"] = 700;
  old["Gewicht"] = 9.5;
  const std::string held = old.dump();
  const std::string name = "Lenovo ThinkPad E16 Gen 1, AMD Ryzen 5 7530U, 16 GB, 512 GB SSD";
  const std::string line2 =
      "16\" Notebook für KMU,AMD Ryzen 5,16 GB RAM,512 GB SSD,Windows 11 Pro,Ziffernblock,";
  const std::string line3 = "Fingerabdruckleser,";
  const std::string changed = "; die Seiten des Shops haben sich vielleicht geändert.\n";
  // The six compared fields as text. Numbers are kept in the form that formatting a double gives,
  // such as 999 and 9.5, so one type serves names and prices alike.
  struct Held {
    std::string name, line2, line3, uvp, price, weight;
  };
  // The state put in before each case. A page that fails as a whole must leave exactly this.
  const Held unchanged{"alt", "alte Zeile,", "zweite,", "900", "700", "9.5"};
  const struct {
    const char* what;
    sim::PageVariant variant;
    int status;
    std::string line;     // the article's line
    std::string summary;  // the lines from the tally on
    Held after;
  } cases[] = {
      {"a row added in front of the weight",
       sim::PageVariant::kExtraFact,
       kOk,
       "OK\tArtikel '1012346' aktualisiert: Bezeichnung1 Bezeichnung2 Bezeichnung3 "
       "Verkaufspreis1 Gewicht Einkaufspreis\n",
       "1 Artikel: 1 aktualisiert.\n",
       {name, line2, line3, "999", "779", "1.77"}},
      {"the weight row removed",
       sim::PageVariant::kRowRemoved,
       kSomeFailed,
       "X\tArtikel '1012346' aktualisiert: Bezeichnung1 Bezeichnung2 Bezeichnung3 "
       "Verkaufspreis1 Einkaufspreis; Gewicht nicht gelesen (an seiner Stelle steht "
       "'Kategorie')\n",
       "X\tGewicht auf 1 von 1 Seiten nicht gelesen" + changed + "1 Artikel: 1 aktualisiert.\n",
       {name, line2, line3, "999", "779", "9.5"}},
      {"the weight's label renamed",
       sim::PageVariant::kLabelRenamed,
       kSomeFailed,
       "X\tArtikel '1012346' aktualisiert: Bezeichnung1 Bezeichnung2 Bezeichnung3 "
       "Verkaufspreis1 Einkaufspreis; Gewicht nicht gelesen (an seiner Stelle steht "
       "'Versandgewicht')\n",
       "X\tGewicht auf 1 von 1 Seiten nicht gelesen" + changed + "1 Artikel: 1 aktualisiert.\n",
       {name, line2, line3, "999", "779", "9.5"}},
      {"the description's element renamed",
       sim::PageVariant::kDescRenamed,
       kSomeFailed,
       "X\tArtikel '1012346' aktualisiert: Bezeichnung1 Verkaufspreis1 Gewicht Einkaufspreis; "
       "Kurzbeschreibung nicht gelesen (nicht auf der Seite)\n",
       "X\tKurzbeschreibung auf 1 von 1 Seiten nicht gelesen" + changed +
           "1 Artikel: 1 aktualisiert.\n",
       {name, "alte Zeile,", "zweite,", "999", "779", "1.77"}},
      {"the description's element empty",
       sim::PageVariant::kDescEmpty,
       kOk,
       "OK\tArtikel '1012346' aktualisiert: Bezeichnung1 Bezeichnung2 Bezeichnung3 "
       "Verkaufspreis1 Gewicht Einkaufspreis\n",
       "1 Artikel: 1 aktualisiert.\n",
       {name, ",", "", "999", "779", "1.77"}},
      {"the price's element renamed", sim::PageVariant::kRenamedClass, kSomeFailed,
       "X\tArtikel '1012346' fehlgeschlagen: Einkaufspreis fehlt\n",
       "X\tEinkaufspreis auf 1 von 1 Seiten nicht gelesen" + changed +
           "1 Artikel: 1 fehlgeschlagen.\n",
       unchanged},
      {"the price in words", sim::PageVariant::kPriceInWords, kSomeFailed,
       "X\tArtikel '1012346' fehlgeschlagen: Einkaufspreis ist keine Dezimalzahl ('auf "
       "Anfrage')\n",
       "1 Artikel: 1 fehlgeschlagen.\n", unchanged},
      {"another article's page", sim::PageVariant::kOtherArticle, kSomeFailed,
       "X\tArtikel '1012346' fehlgeschlagen: die Seite zeigt einen anderen Artikel: 1012347 'HP "
       "EliteBook 840 G10, Intel Core i5-1335U, 16 GB, 512 GB SSD' (vielleicht ein "
       "Nachfolger)\n",
       "1 Artikel: 1 fehlgeschlagen.\n", unchanged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Puts the outdated article back before each case, because the case before may have updated
    // it.
    erp.PutArticle(held);
    // Read back from the ERP rather than taken from held, since the ERP may keep the article in
    // another form than the text it was given.
    const std::string before = *erp.Article(" 1012346");
    shop.SetPageVariant("1012346", c.variant);
    const Ran dry = Run({"import", "--dry-run", "1012346"});
    EXPECT_EQ(dry.status, c.status) << dry.out;
    EXPECT_EQ(*erp.Article(" 1012346"), before);
    // The dry run names the same fields not read, and the same failure.
    const auto semicolon = c.line.find("; ");
    // A failed article has the same line in a dry run as in a real one, so it is compared whole.
    // This is asked first because the second branch fits lines of updated articles alone.
    if (c.line.find("fehlgeschlagen") != std::string::npos) {
      EXPECT_EQ(dry.out.substr(0, dry.out.find('\n') + 1), c.line);
    } else if (semicolon != std::string::npos) {
      // Takes the part about the field that was not read, from the "; " on and without the final
      // line end. In the dry run a colon follows it, since the changes are listed below. With the
      // weight row removed it reads "; Gewicht nicht gelesen (an seiner Stelle steht 'Kategorie')"
      // and then the colon.
      EXPECT_NE(dry.out.find(c.line.substr(semicolon, c.line.size() - semicolon - 1) + ":\n"),
                std::string::npos)
          << dry.out;
    }
    const Ran r = Run({"import", "1012346"});
    EXPECT_EQ(r.status, c.status) << r.err;
    // Article line and closing lines together must be the whole output, so an extra hint fails as
    // well as one that is not there. The hint that the shop's pages may have changed comes with a
    // field not found, not with a price in words or another article's page.
    EXPECT_EQ(r.out, c.line + c.summary);
    const auto stored = nlohmann::json::parse(*erp.Article(" 1012346"));
    // A member the ERP does not hold reads as empty text. A cleared description line therefore
    // passes whether the ERP keeps it empty or drops it.
    const auto text = [&](const char* member) {
      return stored.contains(member) ? stored[member].get<std::string>() : std::string();
    };
    // Formats the stored number the way the table writes it, 999 and not 999.00, which makes the
    // comparison one of plain texts.
    const auto number = [&](const char* member) {
      return stored.contains(member) ? fmt::format("{}", stored[member].get<double>()) : "";
    };
    EXPECT_EQ(text("Bezeichnung1"), c.after.name);
    EXPECT_EQ(text("Bezeichnung2"), c.after.line2);
    EXPECT_EQ(text("Bezeichnung3"), c.after.line3);
    EXPECT_EQ(number("Verkaufspreis1"), c.after.uvp);
    EXPECT_EQ(number("Einkaufspreis"), c.after.price);
    EXPECT_EQ(number("Gewicht"), c.after.weight);
    // Nothing is ever written under the number another article's page shows.
    EXPECT_FALSE(erp.Article(" 1012347"));
  }
}

// Twenty-five articles take the run past a single batch, so reading pages and writing articles
// overlap. The output must still be complete and in the order of the list.
TEST_F(CliTest, ALongListIsWrittenWholeAndReportedInTheOrderGiven) {
  // More numbers than one piece of pages: the ERP writes the first pieces while the shop
  // reads the next ones.
  std::vector<std::string> numbers;
  for (const auto& a : shop.Catalogue()) numbers.push_back(a.id);
  // Needed before the resize: on a shorter catalogue, resize would fill up with empty numbers and
  // the test would fail somewhere unrelated.
  ASSERT_GE(numbers.size(), 25u);
  numbers.resize(25);
  // The reversed order differs from the catalogue's, so lines sorted by number or in catalogue
  // order would not pass.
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

TEST_F(CliTest, AShopThatServesFourPagesASecondAndRefusesTheRestGetsEveryArticleRead) {
  // The shop answers 429 with "Retry-After: 1" beyond four pages a second: the run waits
  // each pause out and reads every page in the end.
  shop.SetPageRate(4);
  // List and expected output are built in the same loop, which ties the order of the lines to the
  // order of the list. Forty pages at four a second cannot pass without refusals, so the waiting
  // is really exercised.
  std::string list;
  std::string expected;
  for (std::size_t i = 0; i < 40; ++i) {
    // The checked access throws if the catalogue holds fewer articles than the loop needs, instead
    // of reading past its end.
    const std::string& id = shop.Catalogue().at(i).id;
    list += id + "\n";
    expected += "OK\tArtikel '" + id + "' erstellt.\n";
  }
  const Ran r = Run({"import", "--file", "-"}, list);
  EXPECT_EQ(r.status, kOk) << r.err;
  EXPECT_EQ(r.out, expected + "40 Artikel: 40 erstellt.\n");
  EXPECT_EQ(ErpRequests("POST", "/pxapi/v2/LAG/Artikel").size(), 40u);
  EXPECT_GT(shop.RateRefusals(), 0);  // the shop did refuse pages on the way
}

// The fault stays on this page, so trying again never helps and the run has to give up on it. A
// Retry-After of 0 asks for no pause, which keeps the test short. The article fails with a message
// about throttling instead of a bare status.
TEST_F(CliTest, APageTheShopKeepsRefusingFailsWithTheThrottledLine) {
  shop.SetFault(shop.Find("1012346")->Link(), {.status = 429, .retry_after = "0"});
  const Ran r = Run({"import", "1012345", "1012346", "--report", "bericht.csv"});
  EXPECT_EQ(r.status, kSomeFailed) << r.err;
  EXPECT_NE(
      r.out.find(
          "X\tArtikel '1012346' fehlgeschlagen: Alltron hat zu viele Anfragen abgewiesen (429)\n"),
      std::string::npos)
      << r.out;
  EXPECT_NE(ReadFile("bericht.csv")
                .find("\n1012346,fehlgeschlagen,,Alltron hat zu viele Anfragen abgewiesen (429)\n"),
            std::string::npos);
}

TEST_F(CliTest, CtrlCWhileTheErpHoldsACreateUnansweredEndsInTimeWithTheReport) {
  // The ERP takes the first create and never answers it, until the test ends.
  std::mutex mutex;
  // The condition variable and the two flags tie three threads together: the ERP's handler, the
  // thread that plays Ctrl+C, and the test. Both flags are read and written under the mutex.
  std::condition_variable changed;
  bool arrived = false;
  bool released = false;
  // Holds the create until the test releases it. Any other request gets an empty optional and is
  // answered as usual, so the login, the check before the create and the logout all work.
  erp.SetHook([&](const sim::HttpRequest& req) -> std::optional<sim::HttpReply> {
    if (req.method != "POST" || req.path != "/pxapi/v2/LAG/Artikel") return std::nullopt;
    std::unique_lock lock(mutex);
    arrived = true;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
    return sim::HttpReply{0, {}, {}, true, false};
  });
  std::vector<std::string> numbers;
  for (const auto& a : shop.Catalogue()) numbers.push_back(a.id);
  ASSERT_GE(numbers.size(), 7u);
  numbers.resize(7);
  std::string list;
  for (const auto& n : numbers) list += n + "\n";
  // Ctrl+C once the create is on its way.
  std::thread ctrl_c([&] {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return arrived || released; });
    if (arrived) interrupt::detail::Note();
  });
  const Ran r = Run({"import", "--file", "-", "--report", "bericht.csv"}, list);
  bool held = false;
  {
    // Looks at arrived and sets released under one lock. If held is true, the run came back while
    // the ERP was still sitting on the create, which shows that it did not wait for the answer.
    std::lock_guard lock(mutex);
    held = arrived && !released;
    released = true;
    changed.notify_all();
  }
  // Must come after released is set, since the thread may still be waiting for one of the two
  // flags.
  ctrl_c.join();
  EXPECT_TRUE(held) << "the run ended only after the ERP let the create go";
  EXPECT_EQ(r.status, kInterrupted) << r.err;
  // No request started after Ctrl+C: the one create, cut off and so maybe made, and the logout.
  EXPECT_EQ(ErpRequests("POST", "/pxapi/v2/LAG/Artikel").size(), 1u);
  // The first article was on its way when the run stopped, so nobody can say whether it exists.
  // Its row says so, lists the fields that were sent and quotes the message because it holds
  // commas.
  std::string expected =
      "ArtikelNr,Ergebnis,Felder,Meldung\n" + numbers[0] +
      ",vielleicht,Bezeichnung1 Bezeichnung2 Bezeichnung3 Verkaufspreis1 Steuercode1 Gewicht "
      "EinheitLager EinheitRechnung Einkaufspreis Waehrung Ertragskonto Steuercode "
      "KeinBestand,\"vielleicht erstellt, vielleicht nicht: PROFFIX hat nicht "
      "geantwortet (POST " +
      erp.BaseUrl() +
      "/pxapi/v2/LAG/Artikel: beendet: die Frist für alle Anfragen ist um). "
      "Bitte in PROFFIX nachsehen, bevor Sie den Befehl noch einmal ausführen\"\n";
  // The other six articles were not begun. They get rows too, so the report accounts for the whole
  // list, and their message differs from the uncertain one.
  for (std::size_t i = 1; i < numbers.size(); ++i) {
    expected += numbers[i] + ",fehlgeschlagen,,\"abgebrochen mit Ctrl+C, nicht bearbeitet\"\n";
  }
  EXPECT_EQ(ReadFile("bericht.csv"), expected);
  ExpectSessionsClosed({{"LAG"}});
}

// Without an answer from the search no number can be placed, so the status is kUnreachable. Each
// number still gets its line and its row in the report, as a failure and not as "nicht gefunden",
// which would be a statement about the shop's range.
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
  // The length covers the header with its line end, 34 characters, then "1012345," with 8 and the
  // first 7 letters of the result, 49 in all. The message after it is left out of the comparison.
  EXPECT_EQ(ReadFile("bericht.csv").substr(0, 49),
            "ArtikelNr,Ergebnis,Felder,Meldung\n1012345,fehlges");
}

TEST_F(CliTest, ADocumentPostThatGotNoAnswerIsSentOnceAndNamedAsUncertain) {
  // The ERP carries out the next document post and then closes the connection without an answer,
  // so the document exists while the program cannot know it.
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
  // One post and one document: after an uncertain post the program must not try again by itself,
  // because that could put a second document into the ERP.
  EXPECT_EQ(ErpRequests("POST", "/pxapi/v2/AUF/Dokument").size(), 1u);
  EXPECT_EQ(erp.Documents().size(), 1u);
  // The summary does not claim that no document was made.
  EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1),
            "1 Artikel: 1 erstellt; Dokument vielleicht erstellt.\n");
}

// The text a line holds between its start and its end; a marker when it has no such line.
std::string Between(const std::string& text, const std::string& start, const std::string& end) {
  // Returns a marker text instead of failing, so the caller's check prints the whole output when
  // the wanted line is not there. The end is searched for after the start. With "a=1;b", "a=" and
  // ";" the end is at 3 and the piece has 3 - 0 - 2 = 1 character, "1".
  const auto from = text.find(start);
  if (from == std::string::npos) return "<no line starting '" + start + "' in: " + text + ">";
  const auto to = text.find(end, from + start.size());
  if (to == std::string::npos) return "<no end '" + end + "' in: " + text + ">";
  return text.substr(from + start.size(), to - from - start.size());
}

// Differs from a plain dropped connection in that the last error seen is a refused one. Taken
// alone it would say that nothing was sent, yet the document exists, so the result has to stay
// uncertain.
TEST_F(CliTest, ADocumentTheErpStoredBeforeItRestartedIsNamedAsMaybeCreated) {
  // The post goes out on the kept connection, the ERP stores the document and restarts: the
  // connection ends without an answer, and the new one of libcurl's own resend is refused.
  erp.DropAfterDoing("AUF/Dokument", 1, std::chrono::milliseconds(500));
  const Ran r = Run({"document", "--type", "OF", "--address", "1", "1012345"});
  EXPECT_EQ(r.status, kSomeFailed) << r.err;
  // The reason holds the server's address and libcurl's wording, so it is cut out of the output,
  // checked at both ends and then put back into the expected text.
  const std::string reason =
      Between(r.out, "X\tFehler beim Erstellen des Dokuments in PROFFIX: ", " \n");
  EXPECT_TRUE(reason.starts_with("POST " + erp.ApiUrl("AUF/Dokument") + ": ")) << reason;
  EXPECT_TRUE(reason.ends_with("Couldn't connect to server")) << reason;
  EXPECT_EQ(r.out,
            "OK\tArtikel '1012345' erstellt.\n"
            "X\tFehler beim Erstellen des Dokuments in PROFFIX: " +
                reason +
                " \n"
                "X\tPROFFIX hat nicht geantwortet: Das Dokument vom Typ 'OF' für die Adresse 1 "
                "wurde vielleicht erstellt, vielleicht nicht. Bitte in PROFFIX nachsehen, bevor "
                "Sie es noch einmal erstellen.\n"
                "1 Artikel: 1 erstellt; Dokument vielleicht erstellt.\n");
  EXPECT_EQ(ErpRequests("POST", "/pxapi/v2/AUF/Dokument").size(), 1u);
  // The ERP stored the first post and refused the connection afterwards, so exactly one document
  // is there although the output reports an error.
  EXPECT_EQ(erp.Documents().size(), 1u);
}

// The same break in connection for articles, once for a create and once for an update. Each is
// counted as "vielleicht", neither as done nor as failed, and each reaches the ERP once.
TEST_F(CliTest, ArticlesTheErpWroteBeforeItRestartedAreMaybeCountedAndReported) {
  erp.PutArticle(R"({"ArtikelNr":" 1012346","Bezeichnung1":"alt"})");
  struct Case {
    const char* nr;
    std::string endpoint;  // of the write the ERP carries out before it restarts
    const char* method;
    const char* done;
    std::string fields;
  };
  // Both runs name Bezeichnung1 with --fields, but the report differs: a new article is created
  // with all its fields, an existing one gets the named field alone.
  const Case cases[] = {
      {"1012345", "LAG/Artikel", "POST", "erstellt",
       "Bezeichnung1 Bezeichnung2 Bezeichnung3 Verkaufspreis1 Steuercode1 Gewicht EinheitLager "
       "EinheitRechnung Einkaufspreis Waehrung Ertragskonto Steuercode KeinBestand"},
      {"1012346", "LAG/Artikel/%201012346", "PUT", "aktualisiert", "Bezeichnung1"},
  };
  for (const auto& c : cases) {
    // The write itself, not the existence check before it (same path for an update).
    erp.SetHook([&](const sim::HttpRequest& req) -> std::optional<sim::HttpReply> {
      if (req.method == c.method && req.path == "/pxapi/v2/" + c.endpoint) {
        // Sets up the drop at the moment the right request arrives. For the update, the check goes
        // to the same path first and would otherwise use up the single drop.
        erp.DropAfterDoing(c.endpoint, 1, std::chrono::milliseconds(500));
      }
      return std::nullopt;
    });
    const Ran r = Run({"import", c.nr, "--fields", "Bezeichnung1", "--report", "bericht.csv"});
    erp.SetHook({});
    EXPECT_EQ(r.status, kSomeFailed) << r.err;
    const std::string start = std::string("X\tArtikel '") + c.nr + "' vielleicht " + c.done +
                              ", vielleicht nicht: PROFFIX hat nicht geantwortet (";
    const std::string reason = Between(r.out, start, "). Bitte");
    EXPECT_TRUE(reason.starts_with(std::string(c.method) + " " + erp.ApiUrl(c.endpoint) + ": "))
        << reason;
    EXPECT_TRUE(reason.ends_with("Couldn't connect to server")) << reason;
    // The same wording serves twice: the output puts a full stop after it, and the report takes it
    // without one and in quotes because of its commas.
    const std::string message = std::string("vielleicht ") + c.done +
                                ", vielleicht nicht: PROFFIX hat nicht geantwortet (" + reason +
                                "). Bitte in PROFFIX nachsehen, bevor Sie den Befehl noch einmal "
                                "ausführen";
    EXPECT_EQ(r.out, std::string("X\tArtikel '") + c.nr + "' " + message +
                         ".\n"
                         "1 Artikel: 1 vielleicht.\n");
    EXPECT_EQ(ReadFile("bericht.csv"), "ArtikelNr,Ergebnis,Felder,Meldung\n" + std::string(c.nr) +
                                           ",vielleicht," + c.fields + ",\"" + message + "\"\n");
    EXPECT_EQ(ErpRequests(c.method, "/pxapi/v2/" + c.endpoint).size(), 1u) << c.nr;
    // The pause is longer than the 500 milliseconds the ERP stays away, so the next case, or the
    // run after the loop, meets a server that accepts connections.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // the ERP is back
  }
  // Both were written: the next run finds them as the shop has them and writes nothing.
  erp.ClearRecorded();
  // Shows that the uncertain writes did take place: with both articles as the shop has them, a
  // repeated run is harmless and ends with kOk.
  const Ran again = Run({"import", "1012345", "1012346", "--fields", "Bezeichnung1"});
  EXPECT_EQ(again.status, kOk) << again.err;
  EXPECT_EQ(again.out,
            "OK\tArtikel '1012345' unverändert.\n"
            "OK\tArtikel '1012346' unverändert.\n"
            "2 Artikel: 2 unverändert.\n");
  EXPECT_EQ(ErpWrites(), std::vector<std::string>{});
}

// A limit of one second meets a create that takes two and a half. The ERP finishes the work after
// the program has stopped waiting, which is why the line says "vielleicht" and not
// "fehlgeschlagen".
TEST_F(CliTest, AWriteSlowerThanTimeoutIsMaybeAndTheNextRunHasTheUsualLimit) {
  erp.SetHook([](const sim::HttpRequest& req) -> std::optional<sim::HttpReply> {
    if (req.method == "POST" && req.path == "/pxapi/v2/LAG/Artikel") {
      std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // then carried out
    }
    return std::nullopt;
  });
  const Ran r = Run({"import", "1012345", "--timeout", "1"});
  EXPECT_EQ(r.status, kSomeFailed) << r.err;
  const std::string reason = Between(
      r.out,
      "X\tArtikel '1012345' vielleicht erstellt, vielleicht nicht: PROFFIX hat nicht "
      "geantwortet (",
      "). Bitte in PROFFIX nachsehen, bevor Sie den Befehl noch einmal ausführen.\n1 Artikel: 1 "
      "vielleicht.\n");
  EXPECT_TRUE(reason.starts_with("POST " + erp.ApiUrl("LAG/Artikel") + ": Operation timed out"))
      << reason;
  // The limit outlives the run that set it. A later run in the same process without --timeout has
  // to set the usual 60 seconds again, which the check below proves.
  EXPECT_EQ(erprest::RequestTimeLimit(), std::chrono::seconds(1));
  erp.SetHook({});
  EXPECT_EQ(Run({"check"}).status, kOk);
  EXPECT_EQ(erprest::RequestTimeLimit(), std::chrono::seconds(60));
}

TEST_F(CliTest, FreePositionsCarryTheQuantitiesAsMengeToo) {
  WriteFile("1012345;2\n1012346;3.5\n", "liste.txt");
  // The dry run goes first and must send nothing. That is why a single document post is expected
  // after both rounds.
  for (const bool dry_run : {true, false}) {
    std::vector<std::string> args = {"document", "--type", "OF",     "--address",
                                     "1",        "--free", "--file", "liste.txt"};
    if (dry_run) args.push_back("--dry-run");
    const Ran r = Run(args);
    EXPECT_EQ(r.status, kOk) << r.err;
    if (dry_run) {
      EXPECT_EQ(r.out,
                "INFO\tArtikel '1012345' vorgesehen: freie Position 10, Menge 2.\n"
                "INFO\tArtikel '1012346' vorgesehen: freie Position 20, Menge 3.5.\n"
                "2 Artikel: 2 vorgesehen; kein Dokument gesendet (--dry-run).\n");
    }
  }
  const auto posts = ErpRequests("POST", "/pxapi/v2/AUF/Dokument");
  ASSERT_EQ(posts.size(), 1u);
  const auto body = nlohmann::json::parse(posts[0].body);
  std::vector<std::pair<int, double>> positions;
  for (const auto& p : body.at("Positionen")) {
    positions.emplace_back(p.at("Positionstyp").get<int>(), p.at("Menge").get<double>());
  }
  // With --free each position carries Positionstyp 2 beside its quantity. Fractions such as 3.5
  // stay as they are.
  EXPECT_EQ(positions, (std::vector<std::pair<int, double>>{{2, 2}, {2, 3.5}}));
}

// Removes every file first, the configuration included. Both calls must still succeed, and neither
// may create a file on the way, so they also work before the program has been set up.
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

// Against an ERP that answers what it keeps (prices as numbers, references with their
// members, its own members), an article the shop did not change is left alone, and a dry run
// shows only what really differs, as a person reads it.
TEST_F(CliTest, OnlyRealChangesCountAndTheDryRunShowsThemAsAPersonReadsThem) {
  // A real import comes first so that the article is stored the way the ERP itself keeps it, which
  // is the form the later comparisons have to cope with.
  ASSERT_EQ(Run({"import", "1012345"}).status, kOk);
  // The ERP keeps the price as a number and the currency as its whole record.
  auto stored = nlohmann::json::parse(*erp.Article(" 1012345"));
  // The shop's value is the text "1189.50" and the ERP answers the number 1189.5, with the
  // currency as a record of several members. Compared literally, both would count as changed in
  // every run.
  EXPECT_EQ(stored.at("Einkaufspreis"), nlohmann::json(1189.5));
  EXPECT_EQ(stored.at("Waehrung").at("Bezeichnung"), "Schweizer Franken");

  erp.ClearRecorded();
  const Ran same = Run({"import", "--dry-run", "1012345"});
  EXPECT_EQ(same.out, "OK\tArtikel '1012345' unverändert.\n1 Artikel: 1 unverändert.\n");

  // Someone changed the purchase price and the currency in the ERP.
  stored["Einkaufspreis"] = 1099;
  // The reference now holds nothing but its key. Comparing by key shows the change as EUR to CHF,
  // without the record's other members.
  stored["Waehrung"] = {{"WaehrungNr", "EUR"}};
  erp.PutArticle(stored.dump());
  const Ran dry = Run({"import", "--dry-run", "1012345", "--report", "plan.csv"});
  EXPECT_EQ(dry.status, kOk) << dry.err;
  // Both prices appear with two decimals, the stored number 1099 as 1099.00, so that old and new
  // read alike. The report lists the same two fields by name without their values.
  EXPECT_EQ(dry.out,
            "INFO\tArtikel '1012345' ändert:\n"
            "\tEinkaufspreis: 1099.00 → 1189.50\n"
            "\tWaehrung: EUR → CHF\n"
            "1 Artikel: 1 ändert.\n");
  EXPECT_EQ(ReadFile("plan.csv"),
            "ArtikelNr,Ergebnis,Felder,Meldung\n1012345,ändert,Einkaufspreis Waehrung,\n");
  EXPECT_EQ(ErpWrites(), std::vector<std::string>{});

  // The real run writes just the two fields the dry run announced, and the run after it finds
  // nothing left to do.
  const Ran update = Run({"import", "1012345"});
  EXPECT_EQ(update.out,
            "OK\tArtikel '1012345' aktualisiert: Einkaufspreis Waehrung\n"
            "1 Artikel: 1 aktualisiert.\n");
  erp.ClearRecorded();
  const Ran after = Run({"import", "1012345"});
  EXPECT_EQ(after.out, "OK\tArtikel '1012345' unverändert.\n1 Artikel: 1 unverändert.\n");
  EXPECT_EQ(ErpWrites(), std::vector<std::string>{});
}

// The lines and the report rows come in the order the numbers were given, whichever page
// ended first: here the first article's page is slow, the third fails at once, and the first
// number is only the start of a catalogue number.
TEST_F(CliTest, ResultsAndReportRowsKeepTheOrderGivenWhateverEndsFirst) {
  shop.SetFault(shop.Find("1012346")->Link(), {.delay_ms = 600});
  shop.SetFault(shop.Find("1020101")->Link(), {.status = 503});
  const Ran r =
      Run({"import", "101234", "1012346", "1020101", "1012345", "--report", "bericht.csv"});
  EXPECT_EQ(r.status, kSomeFailed) << r.err;
  // The lines follow the arguments, but the tally has an order of its own: "nicht gefunden" stands
  // last there although that article was the first line.
  EXPECT_EQ(r.out,
            "X\tArtikel '101234' nicht gefunden.\n"
            "OK\tArtikel '1012346' erstellt.\n"
            "X\tArtikel '1020101' fehlgeschlagen: Status 503\n"
            "OK\tArtikel '1012345' erstellt.\n"
            "4 Artikel: 2 erstellt, 1 fehlgeschlagen, 1 nicht gefunden.\n");
  const std::string written =
      "Bezeichnung1 Bezeichnung2 Bezeichnung3 Verkaufspreis1 Steuercode1 Gewicht EinheitLager "
      "EinheitRechnung Einkaufspreis Waehrung Ertragskonto Steuercode KeinBestand";
  EXPECT_EQ(ReadFile("bericht.csv"),
            "ArtikelNr,Ergebnis,Felder,Meldung\n"
            "101234,nicht gefunden,,\n"
            "1012346,erstellt," +
                written +
                ",\n"
                "1020101,fehlgeschlagen,,Status 503\n"
                "1012345,erstellt," +
                written + ",\n");
}

// A number the shop only knows as the start of longer ones is not taken for the first of them.
TEST_F(CliTest, ANumberThatIsOnlyAPrefixIsNotFoundAndNothingIsWritten) {
  // Makes sure of the starting point: if the catalogue ever gained this number, the rest of the
  // test would prove nothing.
  ASSERT_FALSE(shop.Find("101234"));
  const Ran r = Run({"import", "101234"});
  EXPECT_EQ(r.status, kSomeFailed);
  EXPECT_EQ(r.out, "X\tArtikel '101234' nicht gefunden.\n1 Artikel: 1 nicht gefunden.\n");
  EXPECT_EQ(ErpWrites(), std::vector<std::string>{});
  // The number is settled at the shop's search. The ERP is not asked about it, and the page of
  // 1012345, which begins with the same digits, is not opened.
  EXPECT_EQ(CheckedArticles(), std::vector<std::string>{});
  EXPECT_TRUE(shop.RequestsTo(shop.Find("1012345")->Link()).empty());
}

// The cart can be the whole list: --cart without any number is a complete call and does not count
// as "Keine Artikel angegeben".
TEST_F(CliTest, TheCartAloneIsImportedInCartOrder) {
  shop.SetCart(sim::SampleCart());
  const Ran r = Run({"import", "--cart"});
  EXPECT_EQ(r.status, kOk) << r.err;
  EXPECT_EQ(r.out,
            "OK\tArtikel '1012345' erstellt.\n"
            "OK\tArtikel '1020101' erstellt.\n"
            "OK\tArtikel '1030201' erstellt.\n"
            "OK\tArtikel '1040301' erstellt.\n"
            "4 Artikel: 4 erstellt.\n");
  for (const char* nr : {" 1012345", " 1020101", " 1030201", " 1040301"}) {
    EXPECT_TRUE(erp.Article(nr)) << nr;
  }
  ExpectSessionsClosed({{"LAG"}});
}

// The cart's lines follow the numbers given, in the cart's order, also when one of them
// fails before the others are done.
TEST_F(CliTest, TheCartsLinesFollowTheGivenNumbersInCartOrder) {
  shop.SetCart(sim::SampleCart());
  shop.SetFault(shop.Find("1012345")->Link(), {.delay_ms = 600});
  shop.SetFault(shop.Find("1020101")->Link(), {.status = 503});
  // The first cart article is slow and the second fails at once, so lines printed as the pages end
  // would show 1020101 ahead of 1012345.
  const Ran r = Run({"import", "--dry-run", "1012346", "--cart", "--report", "plan.csv"});
  EXPECT_EQ(r.status, kSomeFailed) << r.err;
  EXPECT_EQ(r.out,
            "INFO\tArtikel '1012346' neu.\n"
            "INFO\tArtikel '1012345' neu.\n"
            "X\tArtikel '1020101' fehlgeschlagen: Status 503\n"
            "INFO\tArtikel '1030201' neu.\n"
            "INFO\tArtikel '1040301' neu.\n"
            "5 Artikel: 4 neu, 1 fehlgeschlagen.\n");
  std::string rows;
  std::istringstream report(ReadFile("plan.csv"));
  // Keeps the first two columns of each row by cutting at the second comma:
  // "1020101,fehlgeschlagen,,Status 503" becomes "1020101,fehlgeschlagen". The result can then be
  // compared whole, without the list of fields.
  for (std::string line; std::getline(report, line);)
    rows += line.substr(0, line.find(',', line.find(',') + 1)) + "\n";
  EXPECT_EQ(rows,
            "ArtikelNr,Ergebnis\n1012346,neu\n1012345,neu\n1020101,fehlgeschlagen\n1030201,neu\n"
            "1040301,neu\n");
}

// check: 0 when all holds, 2 with the entry named, 3 when the ERP or the shop cannot be
// reached; a password that cannot be opened is named with the reason, as at the start.
TEST_F(CliTest, CheckTellsWhatIsWrongAndExitsWithItsStatus) {
  // The four lines of a complete configuration. They open the output in the blocks where the
  // configuration is in order and one of the servers is at fault.
  const std::string sections =
      "OK\tPROFFIX\nOK\tAlltron\nOK\tStandard.Dokument\nOK\tStandard.Artikel\n";
  {
    SCOPED_TRACE("a shop that refuses to answer");
    // The ERP's login is tried and reported before the shop's, so its line stays OK and the fault
    // is pinned on the shop with the address and status of the login page.
    shop.SetFault("/anmelden", {.status = 503});
    const Ran r = Run({"check"});
    EXPECT_EQ(r.status, kUnreachable);
    EXPECT_EQ(r.out, sections +
                         "OK\tAngemeldet an PROFFIX REST-API\n"
                         "X\tDer Benutzer 'demo@orvandel.ch' konnte nicht in Alltron eingeloggt "
                         "werden: Anmeldeseite " +
                         shop.BaseUrl() + "/anmelden: Status 503.\n");
    shop.ClearFaults();
  }
  const std::string config = ReadFile();
  {
    SCOPED_TRACE("no shop password");
    // Changes a copy of the configuration and writes it out; the original text goes back at the
    // end of the block. The output ends after the sections: with an incomplete configuration no
    // login is tried.
    auto patched = nlohmann::json::parse(config);
    patched["alltron"]["passwort"] = "";
    WriteFile(patched.dump());
    const Ran r = Run({"check"});
    EXPECT_EQ(r.status, kUsage);
    EXPECT_EQ(r.out,
              "OK\tPROFFIX\nX\tFolgende Standardwerte für Alltron müssen gesetzt werden: "
              "[passwort]\nOK\tStandard.Dokument\nOK\tStandard.Artikel\n");
    WriteFile(config);
  }
  {
    SCOPED_TRACE("a key file others may read");
    const std::string key = dir_ + "/keys/secret.key";
    // Mode 0644 lets other users read the key. The program then refuses to use it, so neither
    // password can be opened, and both sections report theirs as well as the key's own line that
    // gives the cause.
    std::filesystem::permissions(key, std::filesystem::perms(0644));
    secret::SetKeyFileForTesting(key);  // read again, as at the next start
    const Ran r = Run({"check"});
    EXPECT_EQ(r.status, kUsage);
    EXPECT_EQ(r.out,
              "X\tDie Schlüsseldatei " + key +
                  " ist für andere lesbar oder beschreibbar (Modus 0644): mit ihr werden keine "
                  "Passwörter geschützt oder geöffnet; bitte mit chmod 600 nur dem Benutzer "
                  "erlauben\n"
                  "X\tFolgende Konfiguration für die PROFFIX REST-API ist fehlerhaft: "
                  "[passwort]\nX\tFolgende Standardwerte für Alltron müssen gesetzt werden: "
                  "[passwort]\nOK\tStandard.Dokument\nOK\tStandard.Artikel\n");
    std::filesystem::permissions(key, std::filesystem::perms(0600));
    // The key is loaded again after its mode is put back. Otherwise the later checks would still
    // work with the refused one.
    secret::SetKeyFileForTesting(key);
  }
  const Ran good = Run({"check"});
  EXPECT_EQ(good.status, kOk) << good.err;
  // The file is compared with the text taken at the start, which also shows that the blocks above
  // put it back exactly.
  EXPECT_EQ(ReadFile(), config);  // the check never writes the configuration
  {
    SCOPED_TRACE("an ERP that does not answer");
    // The output is compared up to the colon after the login address. What follows is the network
    // error, whose wording is left open.
    const std::string expected =
        sections +
        "X\tFehler beim Login der REST-API: POST http://127.0.0.1:" + std::to_string(erp.port()) +
        "/pxapi/v2/PRO/Login: ";
    erp.Stop();
    shop.ClearRequests();
    const Ran r = Run({"check"});
    EXPECT_EQ(r.status, kUnreachable);
    EXPECT_EQ(r.out.substr(0, expected.size()), expected);
    // Once the ERP has not answered, the check ends without contacting the shop.
    EXPECT_TRUE(shop.Requests().empty());
  }
}

// An ERP's validation message may hold commas, double quotes and line breaks: the report keeps
// it whole, quoted as CSV quotes.
TEST_F(CliTest, TheReportKeepsMessagesWithCommasQuotesAndLineBreaksWhole) {
  // In the raw literal, \" and \n are escapes of JSON and not of C++. The decoded message
  // therefore holds real double quotes and a real line break, which is what the report has to cope
  // with.
  erp.ForceStatus(
      422, 1,
      R"({"Type":"VALIDATION","Message":"Bezeichnung1 zu lang, bitte \"kürzen\"\nZeile 2","Fields":[{"Reason":"INVALID_VALUE","Name":"Bezeichnung1","Message":"zu lang"}]})",
      "application/json", "LAG/Artikel");
  const Ran r = Run({"import", "1012345", "--report", "bericht.csv"});
  EXPECT_EQ(r.status, kSomeFailed);
  // One row runs over two lines of the file. The quotes around it hold comma and line break
  // together, and the inner double quotes are doubled. Of the ERP's field errors the names are
  // shown.
  EXPECT_EQ(ReadFile("bericht.csv"),
            "ArtikelNr,Ergebnis,Felder,Meldung\n"
            "1012345,fehlgeschlagen,,\"Status: 422, Type: VALIDATION, Message: Bezeichnung1 zu "
            "lang, bitte \"\"kürzen\"\"\nZeile 2, Fields: [Bezeichnung1]\"\n");
}

// The article is created before the report turns out to be unwritable, so its line must not be
// lost. The status becomes kSomeFailed, the reason goes to standard error and the directory is not
// created.
TEST_F(CliTest, AReportThatCannotBeWrittenExitsOneAndTheResultsStayOnStandardOutput) {
  const Ran r = Run({"import", "1012345", "--report", "fehlt/bericht.csv"});
  EXPECT_EQ(r.status, kSomeFailed);
  EXPECT_EQ(r.out, "OK\tArtikel '1012345' erstellt.\n1 Artikel: 1 erstellt.\n");
  EXPECT_EQ(r.err,
            "Der Bericht 'fehlt/bericht.csv' kann nicht geschrieben werden: open bericht.csv: No "
            "such file or directory\n");
  EXPECT_FALSE(std::filesystem::exists("fehlt"));
}

// An export without a single article must not replace an earlier file by an empty one. The line
// about the article goes to the output, the note on the kept file to the errors.
TEST_F(CliTest, AnExportTheShopDeliveredNothingForKeepsTheOldFile) {
  WriteFile("alt\n", "aus.csv");
  const Ran r = Run({"export", "--output", "aus.csv", "9999999"});
  EXPECT_EQ(r.status, kSomeFailed);
  EXPECT_EQ(r.out, "X\tArtikel '9999999' nicht gefunden.\n1 Artikel: 1 nicht gefunden.\n");
  EXPECT_EQ(r.err, "Der Shop hat keinen der Artikel geliefert; 'aus.csv' bleibt unverändert.\n");
  EXPECT_EQ(ReadFile("aus.csv"), "alt\n");
}

// With no article left there are no positions, so the post is not sent at all and the summary says
// so.
TEST_F(CliTest, ADocumentWithoutAnyArticleFoundIsNotPosted) {
  const Ran r = Run({"document", "--type", "OF", "--address", "1", "9999999"});
  EXPECT_EQ(r.status, kSomeFailed);
  EXPECT_EQ(r.out,
            "X\tArtikel '9999999' nicht gefunden.\n"
            "1 Artikel: 1 nicht gefunden; kein Dokument erstellt.\n");
  EXPECT_EQ(ErpRequests("POST", "/pxapi/v2/AUF/Dokument").size(), 0u);
  EXPECT_EQ(erp.Documents().size(), 0u);
}

// --fields as a person writes the list, with blanks after the commas; an article the ERP does
// not have yet is created whole, and its line says so.
TEST_F(CliTest, FieldsWrittenWithBlanksAndANewArticleCreatedWhole) {
  erp.PutArticle(R"({"ArtikelNr":" 1012345","Bezeichnung1":"alt","Einkaufspreis":"1100.00"})");
  // The two names are one argument with a blank after the comma, which has to be stripped before
  // the names are looked up. The new article 1012346 shows how far --fields reaches.
  const Ran r = Run({"import", "--fields", "Einkaufspreis, Verkaufspreis1", "1012345", "1012346",
                     "--report", "bericht.csv"});
  EXPECT_EQ(r.status, kOk) << r.err;
  // The fields appear in the order they are written and not as typed: Verkaufspreis1 comes first
  // although the option named it second. The tally counts the created article and the updated one
  // separately.
  EXPECT_EQ(r.out,
            "OK\tArtikel '1012345' aktualisiert: Verkaufspreis1 Einkaufspreis\n"
            "OK\tArtikel '1012346' erstellt (mit allen Feldern: --fields gilt nur für bestehende "
            "Artikel).\n"
            "2 Artikel: 1 erstellt, 1 aktualisiert.\n");
  const auto puts = ErpRequests("PUT", "/pxapi/v2/LAG/Artikel/%201012345");
  ASSERT_EQ(puts.size(), 1u);
  // The two named prices carry the shop's texts and Bezeichnung1 goes back as 'alt'. Gewicht 0 and
  // KeinBestand false are in the body too, although the article put in above did not name them.
  EXPECT_EQ(puts[0].body,
            R"({"ArtikelNr":" 1012345","Bezeichnung1":"alt","Verkaufspreis1":"1499.00",)"
            R"("Gewicht":0,"Einkaufspreis":"1189.50","KeinBestand":false})"
            "\n");
  EXPECT_EQ(nlohmann::json::parse(*erp.Article(" 1012345")).at("Bezeichnung1"), "alt");
  EXPECT_EQ(ReadFile("bericht.csv"),
            "ArtikelNr,Ergebnis,Felder,Meldung\n"
            "1012345,aktualisiert,Verkaufspreis1 Einkaufspreis,\n"
            "1012346,erstellt,Bezeichnung1 Bezeichnung2 Bezeichnung3 Verkaufspreis1 Steuercode1 "
            "Gewicht EinheitLager EinheitRechnung Einkaufspreis Waehrung Ertragskonto Steuercode "
            "KeinBestand,mit allen Feldern: --fields gilt nur für bestehende Artikel\n");
}

// The ERP's own articles as the list (the sample data): " 1060504" kept as the shop shows its
// number, with last year's prices; "1090801" typed in without the blank, with today's prices;
// "101234" only the start of shop numbers, and four articles the shop does not sell.
TEST_F(CliTest, FromErpUpdatesOnlyTheShopsArticlesThatChangedAndASecondRunWritesNothing) {
  // The same arguments serve three runs, so the plan, the update and the repeat differ by nothing
  // but --dry-run and --report.
  const std::vector<std::string> prices = {"import", "--from-erp", "--fields",
                                           "Einkaufspreis,Verkaufspreis1"};
  std::vector<std::string> dry = prices;
  dry.insert(dry.end(), {"--dry-run", "--report", "plan.csv"});
  const Ran plan = Run(dry);
  EXPECT_EQ(plan.status, kOk) << plan.err;
  // The rows follow the ERP's list. 1060504 comes first because it is stored with a leading blank,
  // which sorts before the digits, though the output shows it without one. Articles the shop does
  // not sell are INFO and leave the status at kOk, unlike an unknown number the user typed.
  EXPECT_EQ(plan.out,
            "INFO\tArtikel '1060504' ändert:\n"
            "\tVerkaufspreis1: 109.00 → 119.00\n"
            "\tEinkaufspreis: 79.00 → 84.00\n"
            "INFO\tArtikel '1001' nicht im Shop.\n"
            "INFO\tArtikel '1002' nicht im Shop.\n"
            "INFO\tArtikel '1003' nicht im Shop.\n"
            "INFO\tArtikel '101234' nicht im Shop.\n"
            "OK\tArtikel '1090801' unverändert.\n"
            "INFO\tArtikel 'DIENST' nicht im Shop.\n"
            "7 Artikel: 1 unverändert, 1 ändert, 5 nicht im Shop.\n");
  EXPECT_EQ(plan.err, "");
  EXPECT_EQ(ReadFile("plan.csv"),
            "ArtikelNr,Ergebnis,Felder,Meldung\n"
            "1060504,ändert,Verkaufspreis1 Einkaufspreis,\n"
            "1001,nicht im Shop,,\n"
            "1002,nicht im Shop,,\n"
            "1003,nicht im Shop,,\n"
            "101234,nicht im Shop,,\n"
            "1090801,unverändert,,\n"
            "DIENST,nicht im Shop,,\n");
  EXPECT_EQ(ErpWrites(), std::vector<std::string>{});
  // The shop is asked for each number; the ERP is read only for the shop's articles.
  EXPECT_EQ(shop.RequestsTo("/json/searchSuggestion").size(), 7u);
  EXPECT_EQ(CheckedArticles(), (std::vector<std::string>{" 1060504", "1090801"}));
  ExpectSessionsClosed({{"LAG"}});

  erp.ClearRecorded();
  const Ran run = Run(prices);
  EXPECT_EQ(run.status, kOk) << run.err;
  EXPECT_NE(run.out.find("OK\tArtikel '1060504' aktualisiert: Verkaufspreis1 Einkaufspreis\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("7 Artikel: 1 aktualisiert, 1 unverändert, 5 nicht im Shop.\n"),
            std::string::npos)
      << run.out;
  // Of the seven articles one is sent. The other one the shop sells already has today's prices,
  // and the remaining five are not touched.
  EXPECT_EQ(ErpWrites(), std::vector<std::string>{"PUT /pxapi/v2/LAG/Artikel/%201060504"});
  const auto stored = nlohmann::json::parse(*erp.Article(" 1060504"));
  EXPECT_EQ(stored.at("Einkaufspreis"), nlohmann::json(84.0));
  // The name was not among the named fields and has to survive the update.
  EXPECT_EQ(stored.at("Bezeichnung1"), "Logitech MX Master 3S, Maus, graphit");

  erp.ClearRecorded();
  const Ran again = Run(prices);
  EXPECT_EQ(again.status, kOk) << again.err;
  EXPECT_NE(again.out.find("7 Artikel: 2 unverändert, 5 nicht im Shop.\n"), std::string::npos)
      << again.out;
  EXPECT_EQ(ErpWrites(), std::vector<std::string>{});
}

// Without --fields the articles get what import writes, each under the number the ERP holds
// (with or without the blank); an article is never created, not even for a page whose number
// has the blank the ERP's does not.
TEST_F(CliTest, FromErpWritesUnderTheNumberTheErpHoldsAndNeverCreates) {
  const Ran r = Run({"import", "--from-erp", "--report", "bericht.csv"});
  EXPECT_EQ(r.status, kOk) << r.err;
  EXPECT_NE(r.out.find("OK\tArtikel '1090801' aktualisiert: Bezeichnung2 Steuercode1 Waehrung "
                       "Ertragskonto Steuercode\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("7 Artikel: 2 aktualisiert, 5 nicht im Shop.\n"), std::string::npos)
      << r.out;
  // Each update goes to the number as stored, one with the encoded blank and one without. Writing
  // to the shop's spelling would miss 1090801 or make a second article beside it.
  EXPECT_EQ(ErpWrites(), (std::vector<std::string>{"PUT /pxapi/v2/LAG/Artikel/%201060504",
                                                   "PUT /pxapi/v2/LAG/Artikel/1090801"}));
  EXPECT_FALSE(erp.Article(" 1090801"));
  // The sample data holds seven articles, and seven must be left: the run added none.
  EXPECT_EQ(erp.ArticleCount(), 7u);
  EXPECT_NE(ReadFile("bericht.csv").find("\nDIENST,nicht im Shop,,\n"), std::string::npos);

  // An article deleted after the list was read fails and is not created again.
  erp.ClearRecorded();
  // Leaves the list request alone and answers 404 for the single article, which looks to the run
  // like a deletion between reading the list and checking the article. A plain import would take
  // this answer as new and create it.
  erp.SetHook([this](const sim::HttpRequest& req) -> std::optional<sim::HttpReply> {
    if (req.method == "GET" && req.path == "/pxapi/v2/LAG/Artikel/%201060504") {
      return sim::HttpReply{404,
                            {{"Content-Type", "application/json"}},
                            R"({"Type":"NOT_FOUND","Message":"weg","Fields":[]})",
                            false};
    }
    return std::nullopt;
  });
  // The filter's value has no leading blank and still matches the stored " 1060504", so this run
  // works on that one article.
  const Ran gone = Run({"import", "--from-erp", "--erp-filter", "ArtikelNr@='1060504'"});
  erp.SetHook({});
  EXPECT_EQ(gone.status, kSomeFailed);
  EXPECT_EQ(gone.out,
            "X\tArtikel '1060504' fehlgeschlagen: nicht mehr in PROFFIX; nicht neu erstellt\n"
            "1 Artikel: 1 fehlgeschlagen.\n");
  EXPECT_EQ(ErpWrites(), std::vector<std::string>{});
}

TEST_F(CliTest, TheErpFilterNarrowsTheListAndARefusedOneEndsWithTheErpsMessage) {
  const Ran narrowed =
      Run({"import", "--from-erp", "--dry-run", "--erp-filter", "Bezeichnung1@='logitech'"});
  EXPECT_EQ(narrowed.status, kOk) << narrowed.err;
  EXPECT_EQ(narrowed.out.substr(0, narrowed.out.find('\n') + 1),
            "INFO\tArtikel '1060504' ändert:\n");
  // Starts at the second article's line and takes the rest, which skips the changed fields listed
  // under the first one. The tally of 2 shows that the filter let through two of the seven.
  EXPECT_EQ(narrowed.out.substr(narrowed.out.find("INFO\tArtikel '1001'")),
            "INFO\tArtikel '1001' nicht im Shop.\n"
            "2 Artikel: 1 ändert, 1 nicht im Shop.\n");
  // The ERP gets the filter as it was typed, decoded from the query, so quotes and operators must
  // survive the encoding of the address.
  EXPECT_EQ(ErpRequests("GET", "/pxapi/v2/LAG/Artikel").at(0).Query("Filter"),
            std::vector<std::string>{"Bezeichnung1@='logitech'"});

  erp.ClearRecorded();
  shop.ClearRequests();
  const Ran refused = Run({"import", "--from-erp", "--erp-filter", "Preis@='1'"});
  // A refused filter is a mistake in the call, so it ends with kUsage and the ERP's explanation.
  // The shop is not asked, and the session opened for the list is closed again.
  EXPECT_EQ(refused.status, kUsage);
  EXPECT_EQ(refused.err,
            "PROFFIX lehnt den Filter 'Preis@='1'' ab: Der Filter ist ungültig. Unbekanntes Feld "
            "im Filter: Preis\n");
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(ErpWrites(), std::vector<std::string>{});
  EXPECT_TRUE(shop.Requests().empty());
  ExpectSessionsClosed({{"LAG"}});

  // An ERP that cannot give its list ends as one that cannot be reached.
  erp.ForceStatus(503, 5, R"({"Type":"ERROR","Message":"Wartung","Fields":[]})", "application/json",
                  "LAG/Artikel");
  const Ran down = Run({"import", "--from-erp"});
  // Here the ERP answers, but it cannot deliver its list. Without the list there is no article to
  // report on, so the status is kUnreachable and the output stays empty.
  EXPECT_EQ(down.status, kUnreachable);
  EXPECT_EQ(down.err,
            "Die Artikelliste von PROFFIX kann nicht gelesen werden: Status: 503, Type: ERROR, "
            "Message: Wartung\n");
  EXPECT_EQ(down.out, "");
}

// A run that writes holds a lock on its configuration: a second one meanwhile is refused with
// its own status and sends nothing; a dry run still runs, and once the first is done the next
// one starts.
TEST_F(CliTest, ASecondRunWithTheSameConfigurationIsRefusedWhileTheFirstWorks) {
  {
    // The test takes the lock itself, as a run under way would. It is held until the end of this
    // block, so the import after the block finds it free.
    const files::RunLock first = files::RunLock::Take("config-alltron.json");
    ASSERT_EQ(first.state(), files::RunLock::State::kHeld);
    // Both commands that write are refused before any login: neither server records a request. The
    // status kBusy lets a scheduled job tell this from a failure and try later.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"import", "--from-erp"},
          std::vector<std::string>{"document", "--type", "OF", "--address", "1", "1012345"}}) {
      const Ran refused = Run(args);
      EXPECT_EQ(refused.status, kBusy) << args[0];
      EXPECT_EQ(refused.err,
                "Ein anderer Lauf mit der Konfiguration 'config-alltron.json' ist noch nicht "
                "fertig; dieser Lauf beginnt nicht. Bitte später noch einmal starten.\n");
      EXPECT_EQ(refused.out, "");
    }
    EXPECT_TRUE(erp.Recorded().empty());
    EXPECT_TRUE(shop.Requests().empty());
    // A dry run changes nothing and so does not need the lock. It must work while the lock is
    // still held.
    EXPECT_EQ(Run({"import", "--dry-run", "1012345"}).status, kOk);
  }
  EXPECT_EQ(Run({"import", "1012345"}).status, kOk);
}

// The configuration named another way is the same configuration: while one run holds it,
// a run naming it the other way is refused, whichever of the two names came first.
TEST_F(CliTest, ARunNamingTheConfigurationAnotherWayIsRefusedToo) {
  namespace fs = std::filesystem;
  // The inner directory exists for the last name in the list, which goes down into it and back up
  // by "..".
  fs::create_directories("andere/unter");
  // A hard link is a second name for the same file with nothing in its path to resolve. To
  // recognise it, the lock has to go by the file itself and not by its spelled-out path.
  fs::create_hard_link("config-alltron.json", "andere/kopie.json");
  fs::create_symlink(fs::absolute("config-alltron.json"), "andere/link.json");
  fs::create_directory_symlink(fs::current_path(), "ordner");
  const char* const others[] = {"andere/kopie.json", "andere/link.json",
                                "ordner/config-alltron.json",
                                "andere/unter/../../config-alltron.json"};
  for (const std::string other : others) {
    // Swaps the roles of the two names, so that the lock is found whether the plain name or the
    // other one came first.
    for (const auto& [held, named] :
         {std::pair<std::string, std::string>{"config-alltron.json", other},
          {other, "config-alltron.json"}}) {
      // Lives for one round of the loop. The next round can take the lock under another name
      // because this one has been released by then.
      const files::RunLock first = files::RunLock::Take(held);
      ASSERT_EQ(first.state(), files::RunLock::State::kHeld) << held;
      const Ran refused = Run({"import", "--config", named, "1012345"});
      EXPECT_EQ(refused.status, kBusy) << held << " " << named;
      // The message repeats the name as this run was given it, not the one under which the lock
      // was taken.
      EXPECT_EQ(refused.err, "Ein anderer Lauf mit der Konfiguration '" + named +
                                 "' ist noch nicht fertig; dieser Lauf beginnt nicht. Bitte "
                                 "später noch einmal starten.\n");
    }
  }
  EXPECT_TRUE(erp.Recorded().empty());
  EXPECT_TRUE(shop.Requests().empty());
  EXPECT_EQ(Run({"import", "--config", "andere/link.json", "1012345"}).status, kOk);
}

}  // namespace
}  // namespace orvandel::cli

namespace orvandel::cli {
namespace {

// The shop's text of an article fills the four further description lines when it is first
// imported, and one line when it is imported again.
class ShrunkDescriptionTest : public CliTest {
 public:
  // Imports the article from the shop with the long text, so each test starts with four filled
  // lines. The shops' Start gives something that tests false on success, hence the negated
  // assertions.
  void SetUp() override {
    CliTest::SetUp();
    ASSERT_FALSE(long_shop.Start());
    ASSERT_FALSE(short_shop.Start());
    const Ran first = RunAt(long_shop.BaseUrl(), {"import", "2000010"});
    ASSERT_EQ(first.out, "OK\tArtikel '2000010' erstellt.\n1 Artikel: 1 erstellt.\n") << first.err;
    // Confirms the starting point: without four filled lines there would be nothing to clear, and
    // the tests would pass without showing anything.
    ASSERT_EQ(testsupport::DescriptionLines(*erp.Article(" 2000010")), kLong);
    // Forgets the create of the first import, so that ErpWrites in the tests tells of their own
    // runs.
    erp.ClearRecorded();
  }

  // The four lines in the form DescriptionLines gives them, one name=text a line. Each text ends
  // in the comma the import leaves at the end of a line.
  static inline const std::string kLong =
      "Bezeichnung2=Dockingstation für Notebooks mit USB-C und Thunderbolt 4 am Arbeitsplatz,\n"
      "Bezeichnung3=zwei DisplayPort-Ausgänge und ein HDMI-Ausgang für bis zu drei Bildschirme,\n"
      "Bezeichnung4=Stromversorgung des Notebooks über USB-C mit bis zu 100 Watt Power "
      "Delivery,\n"
      "Bezeichnung5=Gigabit-Ethernet sowie vier USB-A-Anschlüsse mit je 10 Gbit/s Datenrate,\n";

  // Two shops sell the same article 2000010 with a long and a short text. Switching a run from one
  // address to the other plays the part of a shop that shortened its text between two imports.
  sim::FakeShop long_shop{{testsupport::DockingStation(false)}};
  sim::FakeShop short_shop{{testsupport::DockingStation(true)}};
};

// Joins the prepared article with the PUT parameter. A line that should be emptied is the critical
// case here, because an ERP that keeps left-out members would hold on to the old text.
class ShrunkDescriptionUnderPutTest
    : public ShrunkDescriptionTest,
      public ::testing::WithParamInterface<sim::FakeErp::PutLeftOut> {};

// The dry run shows the lines the shorter text no longer fills as emptied, and the import
// clears them: the ERP holds no line of the old text, whichever way its PUT treats the members
// a body leaves out (the test runs both ways).
TEST_P(ShrunkDescriptionUnderPutTest, ClearsTheLinesTheShorterTextNoLongerFills) {
  erp.SetPutLeftOut(GetParam());
  const Ran dry = RunAt(short_shop.BaseUrl(), {"import", "--dry-run", "2000010"});
  EXPECT_EQ(dry.status, kOk) << dry.err;
  // Emptied lines are shown with (leer) after the arrow. The shorter text fits into Bezeichnung2,
  // so the three lines after it have nothing left to hold.
  EXPECT_EQ(dry.out,
            "INFO\tArtikel '2000010' ändert:\n"
            "\tBezeichnung2: Dockingstation für Notebooks mit USB-C und Thunderbolt 4 am "
            "Arbeitsplatz, → Dockingstation mit USB-C für Notebooks und einen Bildschirm,\n"
            "\tBezeichnung3: zwei DisplayPort-Ausgänge und ein HDMI-Ausgang für bis zu drei "
            "Bildschirme, → (leer)\n"
            "\tBezeichnung4: Stromversorgung des Notebooks über USB-C mit bis zu 100 Watt Power "
            "Delivery, → (leer)\n"
            "\tBezeichnung5: Gigabit-Ethernet sowie vier USB-A-Anschlüsse mit je 10 Gbit/s "
            "Datenrate, → (leer)\n"
            "1 Artikel: 1 ändert.\n");
  EXPECT_EQ(ErpWrites(), std::vector<std::string>{});

  const Ran r = RunAt(short_shop.BaseUrl(), {"import", "2000010", "--report", "bericht.csv"});
  EXPECT_EQ(r.status, kOk) << r.err;
  EXPECT_EQ(r.out,
            "OK\tArtikel '2000010' aktualisiert: Bezeichnung2 Bezeichnung3 Bezeichnung4 "
            "Bezeichnung5\n"
            "1 Artikel: 1 aktualisiert.\n");
  EXPECT_EQ(ReadFile("bericht.csv"),
            "ArtikelNr,Ergebnis,Felder,Meldung\n"
            "2000010,aktualisiert,Bezeichnung2 Bezeichnung3 Bezeichnung4 Bezeichnung5,\n");
  // The lines are still there but empty. Had the update left them out, they would keep the old
  // text under one of the two PUT ways.
  EXPECT_EQ(testsupport::DescriptionLines(*erp.Article(" 2000010")),
            "Bezeichnung2=Dockingstation mit USB-C für Notebooks und einen Bildschirm,\n"
            "Bezeichnung3=\nBezeichnung4=\nBezeichnung5=\n");

  // The ERP holds what the shop says now: nothing more to write.
  erp.ClearRecorded();
  const Ran again = RunAt(short_shop.BaseUrl(), {"import", "2000010"});
  EXPECT_EQ(again.out, "OK\tArtikel '2000010' unverändert.\n1 Artikel: 1 unverändert.\n");
  EXPECT_EQ(ErpWrites(), std::vector<std::string>{});
  ExpectSessionsClosed({{"LAG"}});
}

// The instantiation covers every test of the suite, also the one defined after this line.
INSTANTIATE_TEST_SUITE_P(Put, ShrunkDescriptionUnderPutTest, testsupport::kBothPutWays,
                         testsupport::PutWayName);

// A line named with --fields whose text is empty now is cleared; the other lines go back as
// the ERP holds them and stay, whichever way its PUT treats the members a body leaves out.
TEST_P(ShrunkDescriptionUnderPutTest, ANamedLineThatIsEmptyNowIsClearedAndTheOthersStay) {
  erp.SetPutLeftOut(GetParam());
  const Ran dry =
      RunAt(short_shop.BaseUrl(), {"import", "--dry-run", "--fields", "Bezeichnung4", "2000010"});
  EXPECT_EQ(dry.out,
            "INFO\tArtikel '2000010' ändert:\n"
            "\tBezeichnung4: Stromversorgung des Notebooks über USB-C mit bis zu 100 Watt Power "
            "Delivery, → (leer)\n"
            "1 Artikel: 1 ändert.\n");
  // Bezeichnung2 differs from the shop as well, but it was not named. So the dry run above and
  // this update speak of Bezeichnung4 alone.
  const Ran r = RunAt(short_shop.BaseUrl(), {"import", "--fields", "Bezeichnung4", "2000010"});
  EXPECT_EQ(r.status, kOk) << r.err;
  EXPECT_EQ(r.out,
            "OK\tArtikel '2000010' aktualisiert: Bezeichnung4\n1 Artikel: 1 aktualisiert.\n");
  const auto puts = ErpRequests("PUT", "/pxapi/v2/LAG/Artikel/%202000010");
  ASSERT_EQ(puts.size(), 1u);
  // Bezeichnung4 stands in the body as an empty text and is not left out, which makes the clearing
  // independent of how the ERP treats absent members. Bezeichnung3 and Bezeichnung5 go back with
  // their old text although the shop's new text no longer fills them, and references go back as
  // their keys.
  EXPECT_EQ(puts[0].body,
            R"({"ArtikelNr":" 2000010","Bezeichnung1":"Dockingstation USB-C",)"
            R"("Bezeichnung2":"Dockingstation für Notebooks mit USB-C und Thunderbolt 4 am )"
            R"(Arbeitsplatz,","Bezeichnung3":"zwei DisplayPort-Ausgänge und ein HDMI-Ausgang )"
            R"(für bis zu drei Bildschirme,","Bezeichnung4":"","Bezeichnung5":"Gigabit-Ethernet )"
            R"(sowie vier USB-A-Anschlüsse mit je 10 Gbit/s Datenrate,","Verkaufspreis1":1499,)"
            R"("Steuercode1":{"SteuercodeNr":"101"},"Gewicht":1.37,)"
            R"("EinheitLager":{"EinheitNr":"STK"},"EinheitRechnung":{"EinheitNr":"STK"},)"
            R"("Einkaufspreis":1189.5,"Waehrung":{"WaehrungNr":"CHF"},)"
            R"("Ertragskonto":{"KontoNr":"7000"},"Steuercode":{"SteuercodeNr":"101"},)"
            R"("KeinBestand":true})"
            "\n");
  EXPECT_EQ(testsupport::DescriptionLines(*erp.Article(" 2000010")),
            "Bezeichnung2=Dockingstation für Notebooks mit USB-C und Thunderbolt 4 am "
            "Arbeitsplatz,\n"
            "Bezeichnung3=zwei DisplayPort-Ausgänge und ein HDMI-Ausgang für bis zu drei "
            "Bildschirme,\n"
            "Bezeichnung4=\n"
            "Bezeichnung5=Gigabit-Ethernet sowie vier USB-A-Anschlüsse mit je 10 Gbit/s "
            "Datenrate,\n");
  const Ran again = RunAt(short_shop.BaseUrl(), {"import", "--fields", "Bezeichnung4", "2000010"});
  EXPECT_EQ(again.out, "OK\tArtikel '2000010' unverändert.\n1 Artikel: 1 unverändert.\n");
}

// One ERP article a row: an ERP that holds one shop number under both spellings gets both
// updated, each with its own row in the ERP's order, although both are the same page of the
// shop.
TEST_F(CliTest, BothSpellingsOfANumberInTheErpAreTwoArticlesTwoRowsAndTwoUpdates) {
  // The sample data already holds this number with a leading blank. The second spelling is a
  // separate article to the ERP, so the list now has eight entries.
  erp.PutArticle(R"({"ArtikelNr":"1060504","Bezeichnung1":"Zweite Schreibweise"})");
  const Ran r = Run({"import", "--from-erp", "--fields", "Einkaufspreis"});
  EXPECT_EQ(r.status, kOk) << r.err;
  // Both rows show '1060504' since the blank is not printed. They stand apart because the ERP
  // sorts the one with the blank first and the other after 101234.
  EXPECT_EQ(r.out,
            "OK\tArtikel '1060504' aktualisiert: Einkaufspreis\n"
            "INFO\tArtikel '1001' nicht im Shop.\n"
            "INFO\tArtikel '1002' nicht im Shop.\n"
            "INFO\tArtikel '1003' nicht im Shop.\n"
            "INFO\tArtikel '101234' nicht im Shop.\n"
            "OK\tArtikel '1060504' aktualisiert: Einkaufspreis\n"
            "OK\tArtikel '1090801' unverändert.\n"
            "INFO\tArtikel 'DIENST' nicht im Shop.\n"
            "8 Artikel: 2 aktualisiert, 1 unverändert, 5 nicht im Shop.\n");
  EXPECT_EQ(ErpWrites(), (std::vector<std::string>{"PUT /pxapi/v2/LAG/Artikel/%201060504",
                                                   "PUT /pxapi/v2/LAG/Artikel/1060504"}));
  EXPECT_EQ(erp.ArticleCount(), 8u);
}

// --from-erp works on the articles its filter matched when it began: the run's own writes
// take an article out of the filter, someone deletes one and creates one meanwhile; every
// article the list held has its row, the deleted one says it is gone, the new one has none.
TEST_F(CliTest, FromErpWorksOnTheArticlesMatchedWhenItBeganWhateverChangesMeanwhile) {
  // The hook may be entered by several requests at once. The atomic exchange lets exactly one of
  // them make the changes.
  std::atomic<bool> changed{false};
  erp.SetHook([&](const sim::HttpRequest& req) -> std::optional<sim::HttpReply> {
    // The slash at the end of the prefix picks reads of a single article and passes over the list
    // itself, so the changes happen once the list has been read. The exchange stands last, so
    // other requests do not use it up.
    if (req.method == "GET" && req.path.starts_with("/pxapi/v2/LAG/Artikel/") &&
        !changed.exchange(true)) {
      erp.RemoveArticle("1090801");
      // This name also contains an o and would match the filter. If the run read the list again,
      // the article would show up in the output.
      erp.PutArticle(R"({"ArtikelNr":"0815","Bezeichnung1":"Logitech neu"})");
    }
    return std::nullopt;
  });
  const Ran r =
      Run({"import", "--from-erp", "--erp-filter", "Bezeichnung1@='o'", "--report", "bericht.csv"});
  erp.SetHook({});
  EXPECT_EQ(r.status, kSomeFailed) << r.err;
  EXPECT_NE(r.out.find("X\tArtikel '1090801' fehlgeschlagen: nicht mehr in PROFFIX; nicht neu "
                       "erstellt\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("0815"), std::string::npos) << r.out;
  // One update is all that reaches the ERP: the deleted article is not created again and the new
  // one is left alone.
  EXPECT_EQ(ErpWrites(), std::vector<std::string>{"PUT /pxapi/v2/LAG/Artikel/%201060504"});
}

// The cart's lines need no search: when the shop's search fails, the numbers given fail with
// it and the cart's articles are read and written all the same, each with its row.
TEST_F(CliTest, TheCartsArticlesGetTheirRowsWhenTheShopsSearchFails) {
  shop.SetCart(sim::SampleCart());
  shop.SetFault("/json/searchSuggestion", {.status = 503});
  const Ran r = Run({"import", "--dry-run", "1012346", "--cart"});
  // The failed search decides the status even though the four cart articles are in order. Their
  // lines and the tally still appear in the output.
  EXPECT_EQ(r.status, kUnreachable);
  EXPECT_EQ(r.out,
            "X\tArtikel '1012346' fehlgeschlagen: Die Suche bei Alltron ist fehlgeschlagen: "
            "Status 503\n"
            "INFO\tArtikel '1012345' neu.\n"
            "INFO\tArtikel '1020101' neu.\n"
            "INFO\tArtikel '1030201' neu.\n"
            "INFO\tArtikel '1040301' neu.\n"
            "5 Artikel: 4 neu, 1 fehlgeschlagen.\n");
  EXPECT_EQ(r.err, "Die Suche bei Alltron ist fehlgeschlagen: Status 503\n");
}

// A number in the list and in the cart is one article with the quantities added: one row,
// one position.
TEST_F(CliTest, ANumberInTheListAndInTheCartIsOneArticleWithTheQuantitiesAdded) {
  // The cart gives 1012345 with quantity 2 and the call adds 4, so the one position has 6. It
  // stands first because the numbers given come before the cart's.
  shop.SetCart({{"1012345", "2"}, {"1020101", "3"}});
  const Ran r = Run({"document", "--type", "OF", "--address", "1", "1012345:4", "--cart"});
  EXPECT_EQ(r.status, kOk) << r.err;
  EXPECT_EQ(r.out,
            "OK\tArtikel '1012345' übernommen: Position 10, Menge 6; im Artikelstamm erstellt.\n"
            "OK\tArtikel '1020101' übernommen: Position 20, Menge 3; im Artikelstamm erstellt.\n"
            "OK\tDas Dokument 'OF 1001' wurde erfolgreich erstellt.\n"
            "2 Artikel: 2 übernommen; Dokument 'OF 1001' erstellt.\n");
}

// Ctrl+C during the last steps of a document (the last article's write, the ERP's logout)
// posts no document: the articles have their rows, the status is 130.
TEST_F(CliTest, CtrlCDuringTheLastWriteOrTheLogoutPostsNoDocument) {
  struct Case {
    const char* name;
    std::string method;
    std::string path;
  };
  // The two moments are the last ones before the document would be posted: during the write of the
  // article and while the session used for the articles is being closed.
  for (const Case& c : {Case{"write", "POST", "/pxapi/v2/LAG/Artikel"},
                        Case{"logout", "DELETE", "/pxapi/v2/PRO/Login"}}) {
    SCOPED_TRACE(c.name);
    erp.ClearRecorded();
    // Puts the interrupt state back to its beginning, so that the Ctrl+C noted in the first case
    // is not carried into the second.
    interrupt::detail::Begin("");
    erp.SetHook([&](const sim::HttpRequest& req) -> std::optional<sim::HttpReply> {
      // Notes the interruption while the request is being handled and then lets the ERP answer
      // normally. The run therefore sees a request that succeeded and must still stop before the
      // document.
      if (req.method == c.method && req.path == c.path) (void)interrupt::detail::Note();
      return std::nullopt;
    });
    const Ran r = Run({"document", "--type", "OF", "--address", "1", "1012345"});
    erp.SetHook({});
    EXPECT_EQ(r.status, kInterrupted) << r.err;
    EXPECT_EQ(ErpRequests("POST", "/pxapi/v2/AUF/Dokument").size(), 0u);
    // The word between the count and the end depends on whether the article was there already,
    // which it may be in the second case. So the two fixed parts are looked for separately.
    EXPECT_NE(r.out.find("1 Artikel: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("kein Dokument erstellt.\n"), std::string::npos) << r.out;
  }
  // Leaves no noted Ctrl+C behind for the tests that follow in this process.
  interrupt::detail::Begin("");
}

// Ctrl+C while the ERP's login or its first list page is slow to answer: a read has nothing
// to wait for, so it is cut, and the run ends as stopped (130), not as an ERP that could not
// be reached, with nothing read from the shop.
TEST_F(CliTest, CtrlCWhileTheErpsLoginOrListIsSlowEndsTheRunAsStopped) {
  for (const std::string& target :
       {std::string("/pxapi/v2/PRO/Login"), std::string("/pxapi/v2/LAG/Artikel")}) {
    SCOPED_TRACE(target);
    erp.SetHook([&](const sim::HttpRequest& req) -> std::optional<sim::HttpReply> {
      // The logout uses the same path as the login, so DELETE is left out; otherwise it would be
      // slowed down as well.
      if (req.path == target && req.method != "DELETE") {
        (void)interrupt::detail::Note();
        // Keeps the answer back after Ctrl+C has been noted, so that the run has to stop while it
        // is still waiting.
        std::this_thread::sleep_for(std::chrono::seconds(2));
      }
      return std::nullopt;
    });
    shop.ClearRequests();
    const Ran r = Run({"import", "--from-erp", "--report", "bericht.csv"});
    erp.SetHook({});
    EXPECT_EQ(r.status, kInterrupted) << r.err;
    EXPECT_EQ(r.out, "");
    // A request that was cut off must not be reported as an unreadable list or a failed login, as
    // this would send the user looking for a fault at the ERP.
    EXPECT_EQ(r.err.find("nicht gelesen werden"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Fehler beim Login"), std::string::npos) << r.err;
    EXPECT_EQ(shop.Requests().size(), 0u);
  }
  interrupt::detail::Begin("");
}

}  // namespace
}  // namespace orvandel::cli
