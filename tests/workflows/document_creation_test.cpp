/*
 * Runs the creation of ERP documents from start to end against a simulated shop and ERP. Articles
 * come from the selection or the cart, are read from their shop pages, imported into the ERP and
 * turned into positions of one posted document. The tests compare the printed text, the posted
 * JSON and the ERP sessions, with helpers that build the expected pieces in the same field order.
 * A table of failures then breaks one step at a time and checks what is printed from the shop
 * login on.
 */
#include "workflows/document_creation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <regex>

#include "alltron/alltron.h"
#include "proffix/lookups.h"
#include "tests/workflows/workflow_fixture.h"
#include "workflows/document_choice.h"

namespace orvandel::workflows {
namespace {

using testsupport::WorkflowTest;

const std::string kErpLogin = text::TagLogin() + "Angemeldet an PROFFIX REST-API \n";
const std::string kErpLogout = text::TagLogout() + "Abgemeldet von der PROFFIX REST-API \n";
// An unset currency is written out with all its fields, while the other unset references in a
// position shrink to {}. The bodies are compared as text, so this has to match to the letter.
const std::string kWaehrungEmpty =
    R"("Waehrung":{"WaehrungNr":"","Bezeichnung":"","Kurs":0,"Verhaeltnis":0,"Rundung":0,)"
    R"("ErstelltAm":"","ErstelltVon":"","GeaendertAm":"","GeaendertVon":""})";

// The date of a document body, replaced by a mark once its form is checked.
std::string WithoutDatum(const std::string& body) {
  static const std::regex datum(R"re("Datum":"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d",)re");
  // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
  // value.
  EXPECT_TRUE(std::regex_search(body, datum)) << body;
  // The comma after the date is part of the match, so the replacement has to bring it back.
  return std::regex_replace(body, datum, R"("Datum":"<datum>",)");
}

// The quantity goes in without quotes as a JSON number, while the article number is quoted and
// keeps its leading blank. Positionstyp 1 marks a position that refers to an article; free
// positions carry 2.
std::string ArticlePosition(int number, const std::string& artikel_nr, const std::string& menge) {
  return R"({"PositionNr":)" + std::to_string(number) + R"(,"Artikel":{"ArtikelNr":")" +
         artikel_nr + R"(","Steuercode1":{},"EinheitLager":{},"EinheitRechnung":{},)" +
         kWaehrungEmpty + R"(,"Ertragskonto":{},"Steuercode":{}},"Menge":)" + menge +
         R"(,"Positionstyp":1,"Rechnen":true,"Ertragskonto":{},"Steuercode":{},"Steuercode1":{}})";
}

// Kondition and Lieferart are the same for every type and address used here. The object is left
// open on purpose: the caller appends the positions and the closing brace.
std::string Header(std::int64_t adressnr, const std::string& typ) {
  return R"({"Adresse":{"AdressNr":)" + std::to_string(adressnr) +
         R"(},"Datum":"<datum>","Dokumenttyp":{"DokumenttypNr":")" + typ +
         R"("},"Kondition":{"KonditionNr":1},"Lieferart":{"LieferartNr":"POST"})";
}

// The helpers are public because the functions in the failure table are not members and reach them
// through a DocumentTest reference.
class DocumentTest : public WorkflowTest {
 public:
  void SetUp() override {
    // The base set-up has to run before the address is added to the ERP. Documents for 4711 are
    // then accepted, while an unknown number such as 999999 is refused.
    WorkflowTest::SetUp();
    sim::ErpAddress a;
    a.AdressNr = 4711;
    a.Name = "Testkunde";
    a.Vorname = "Tina";
    a.Strasse = "Prüfweg 1";
    a.PLZ = "8000";
    a.Ort = "Zürich";
    erp.AddAddress(a);
  }

  // Answers the document post with the number 17 and keeps its body.
  void AnswerDocumentWith17() {
    erp.SetHook([this](const sim::HttpRequest& r) -> std::optional<sim::HttpReply> {
      // The comparison is on the end of the path, so a read of AUF/Dokumenttyp is not caught.
      if (r.method == "POST" && r.path.ends_with("/AUF/Dokument")) {
        // The new document's number is taken from the end of Location, which is how 17 gets into
        // the printed "AB 17". The session id is sent back as it came, or empty if the request had
        // none.
        return sim::HttpReply{
            201,
            {{"Location", erp.ApiUrl("AUF/Dokument/17")},
             {"pxsessionid", r.Header("pxsessionid") ? r.Header("pxsessionid")->value : ""}},
            ""};
      }
      // An empty result lets the simulated ERP answer the request itself.
      return std::nullopt;
    });
  }

  // Reads the recorded requests, so it also finds a document that the hook answered in place of
  // the ERP.
  std::vector<std::string> PostedDocuments() const {
    std::vector<std::string> bodies;
    for (const auto& r : erp.Recorded()) {
      if (r.method == "POST" && r.path.ends_with("/AUF/Dokument")) bodies.push_back(r.body);
    }
    return bodies;
  }

  // What is printed from the shop login on (after the prompts' frames).
  std::string FromShopLogin() const {
    const std::string all = out.str();
    const auto at = all.find(LoginLine());
    // Without a login line the whole output is returned behind a mark, so the comparison fails and
    // shows what was printed instead.
    return at == std::string::npos ? "<no shop login in>\n" + all : all.substr(at);
  }
};

TEST_F(DocumentTest, ArticlePositionsFromTheSelectionInPageReadOrder) {
  chosenArticles = {Pick("1012345"), Pick("1012346"), Pick("1012347")};
  // Type list: second entry (AB); address search and its list; manual source; article
  // positions; Enter for the pause.
  Keys("j\rTestkunde\r\r\r\r\n");
  CreateDokumentWithArticles(shop.BaseUrl());

  // The order is taken from the run and not from the selection, so the expected import lines and
  // positions hold in whatever order the pages came in.
  const std::vector<std::string> order = CheckedArticles();
  ASSERT_EQ(order.size(), 3u);
  std::string import_lines;
  for (const auto& nr : order) {
    // The ERP's article number starts with a blank that the shop's lacks; substr(1) turns "
    // 1012345" into "1012345" for the lookup.
    import_lines +=
        text::TagOK() + "Artikel '" + shop.Find(nr.substr(1))->name + "' in PROFFIX erstellt. \n";
  }
  EXPECT_EQ(FromShopLogin(),
            LoginLine() + ProgressLine("1012345") + ProgressLine("1012346") +
                ProgressLine("1012347") + LogoutLine() + kErpLogin + text::TagOK() +
                "3 Artikel abgerufen. Importiere in PROFFIX...\n" + import_lines + kErpLogout +
                "Das Dokument wird in PROFFIX erstellt...\n" + text::TagOK() +
                "Das Dokument 'AB 1001' wurde erfolgreich erstellt.\n" + "Zurück mit Enter...\n");

  const auto documents = erp.Documents();
  ASSERT_EQ(documents.size(), 1u);
  // Position numbers rise in steps of ten, so three articles get 10, 20 and 30.
  EXPECT_EQ(WithoutDatum(documents[0]), Header(4711, "AB") + R"(,"Positionen":[)" +
                                            ArticlePosition(10, order[0], "1") + "," +
                                            ArticlePosition(20, order[1], "1") + "," +
                                            ArticlePosition(30, order[2], "1") + "]}\n");

  // Four ERP logins, each closed: types, addresses, import, document.
  std::vector<std::string> sessions;
  for (const auto& line : ErpTrace()) {
    // Login and logout use the same path and differ in the method alone. Strict alternation of
    // POST and DELETE therefore shows that one session is closed before the next opens.
    if (line.ends_with("/PRO/Login")) sessions.push_back(line.substr(0, line.find(' ')));
  }
  EXPECT_EQ(sessions, (std::vector<std::string>{"POST", "DELETE", "POST", "DELETE", "POST",
                                                "DELETE", "POST", "DELETE"}));
  ExpectSessionsClosed({{"ADR"}, {"ADR"}, {"LAG"}, {"AUF"}});
}

TEST_F(DocumentTest, FreePositionsCarryTheArticleTextsAndTheArticlesAreImportedToo) {
  AnswerDocumentWith17();
  // With type and address passed in, no prompt runs and no keys are needed. The last argument asks
  // for free positions.
  CreateDocumentSuggestions(shop.BaseUrl(), {Pick("1012345")}, "AB", 4711, true);

  // No "Zurück mit Enter..." at the end: the pause belongs to the menu path, not to this call.
  EXPECT_EQ(FromShopLogin(), LoginLine() + ProgressLine("1012345") + LogoutLine() + kErpLogin +
                                 text::TagOK() + "1 Artikel abgerufen. Importiere in PROFFIX...\n" +
                                 text::TagOK() + "Artikel '" + shop.Find("1012345")->name +
                                 "' in PROFFIX erstellt. \n" + kErpLogout +
                                 "Das Dokument wird in PROFFIX erstellt...\n" + text::TagOK() +
                                 "Das Dokument 'AB 17' wurde erfolgreich erstellt.\n");
  // The article is stored although the free position below names no article number.
  EXPECT_TRUE(erp.Article(" 1012345"));
  // The type and the address were given: the article import and the document log in.
  ExpectSessionsClosed({{"LAG"}, {"AUF"}});

  const auto posted = PostedDocuments();
  ASSERT_EQ(posted.size(), 1u);
  // A free position has Positionstyp 2 and no ArtikelNr, and carries the shop's texts in
  // Bezeichnung1 to Bezeichnung3. The sales price is a JSON number, while the weight and both
  // purchase prices are strings.
  EXPECT_EQ(
      WithoutDatum(posted[0]),
      Header(4711, "AB") +
          R"(,"Positionen":[{"PositionNr":10,"Artikel":{"Steuercode1":{},"EinheitLager":{},)"
          R"("EinheitRechnung":{},)" +
          kWaehrungEmpty +
          R"(,"Ertragskonto":{},"Steuercode":{}},"Menge":1,"Positionstyp":2,)"
          R"("Bezeichnung1":"Lenovo ThinkPad T14 Gen 4, Intel Core i7-1355U, 16 GB, 512 GB SSD",)"
          R"("Bezeichnung2":"14\" Business-Notebook,Intel Core i7-1355U,16 GB RAM,512 GB SSD,Windows 11 Pro,",)"
          R"("Bezeichnung3":"Tastatur mit Hintergrundbeleuchtung,",)"
          R"("PreisFW":1499,"Gewicht":"1.37","EinkaufspreisSW":"1189.50","Ertragskonto":{},)"
          R"("Steuercode":{"SteuercodeNr":"101"},"Steuercode1":{"SteuercodeNr":"101"},)"
          R"("Einkaufspreis":"1189.50"}]})"
          "\n");
}

TEST_F(DocumentTest, ArticlePositionsFromTheCart) {
  // The cart's quantities go with their article numbers into the positions, although the
  // article page writes its number after "Artikel-Nr.:" and a blank and the cart without.
  shop.SetCart({{"1012345", "2"}, {"1012346", "1"}});
  // The last argument asks for article positions, so the quantities 2 and 1 have to find their
  // articles by number.
  CreateDocumentShoppingCart(shop.BaseUrl(), "AB", 4711, false);
  // The ERP is asked for the numbers with their blank.
  std::vector<std::string> paths;
  for (const auto& line : ErpTrace()) {
    if (line.starts_with("GET /pxapi/v2/LAG/Artikel/")) paths.push_back(line);
  }
  // Sorted because the requests follow the order in which the pages were read, which may change
  // from run to run.
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"GET /pxapi/v2/LAG/Artikel/%201012345",
                                             "GET /pxapi/v2/LAG/Artikel/%201012346"}));
  const std::vector<std::string> order = CheckedArticles();
  ASSERT_EQ(order.size(), 2u);
  // The quantity is looked up by number, since either article may come first.
  const auto amount = [](const std::string& nr) { return nr == " 1012345" ? "2" : "1"; };
  const auto documents = erp.Documents();
  ASSERT_EQ(documents.size(), 1u);
  EXPECT_EQ(WithoutDatum(documents[0]), Header(4711, "AB") + R"(,"Positionen":[)" +
                                            ArticlePosition(10, order[0], amount(order[0])) + "," +
                                            ArticlePosition(20, order[1], amount(order[1])) +
                                            "]}\n");
}

}  // namespace
}  // namespace orvandel::workflows

namespace orvandel::workflows {
namespace {

// Connection errors contain the time they took. Both the printed and the expected text pass
// through here, so "after 12 ms" and "after 15 ms" compare as equal.
std::string WithoutMillis(const std::string& text) {
  return std::regex_replace(text, std::regex("after [0-9]+ ms"), "after N ms");
}

// The error of a post through a client made from the configuration.
using testsupport::kNoClient;
using testsupport::NoConnection;

// The port of the stopped ERP of the "ErpUnreachable" rows.
std::string gone_port;

// One failure: arrange breaks something after the fixture is set up, and expected runs after the
// call, so it can also check the state of the shop and the ERP. The name becomes part of the
// test's name and therefore has to be unique and made of letters, digits or underscores.
struct DocumentRow {
  std::string name;
  std::function<void(DocumentTest&)> arrange;
  std::int64_t adressnr;
  bool free_positions;
  std::function<std::string(DocumentTest&)> expected;  // printed from the shop login on
};

// Joins the document fixture with the table, so each row starts with its own shop, ERP and
// address.
class DocumentFailureTest : public DocumentTest,
                            public ::testing::WithParamInterface<DocumentRow> {};

TEST_P(DocumentFailureTest, IsReported) {
  GetParam().arrange(*this);
  CreateDocumentSuggestions(shop.BaseUrl(), {Pick("1012345")}, "AB", GetParam().adressnr,
                            GetParam().free_positions);
  // The offer to read failed pages again is drawn by the yes/no prompt: shown as one mark.
  static const std::regex question("\x1b\\[\\?25l[\\s\\S]*?\x1b\\[\\?25h");
  // The mark stands for everything from hiding the cursor to showing it again. The match is the
  // shortest possible, so text after the prompt survives, and [\s\S] is used because a dot would
  // stop at a line break.
  EXPECT_EQ(std::regex_replace(WithoutMillis(FromShopLogin()), question, "<Frage>"),
            WithoutMillis(GetParam().expected(*this)));
}

// The expected text of a run whose single article was imported, up to the announcement of the
// document. The row adds how the document itself ended.
std::string ImportedOk(const DocumentTest& t) {
  return t.LoginLine() + t.ProgressLine("1012345") + t.LogoutLine() + kErpLogin + text::TagOK() +
         "1 Artikel abgerufen. Importiere in PROFFIX...\n" + text::TagOK() + "Artikel '" +
         t.shop.Find("1012345")->name + "' in PROFFIX erstellt. \n" + kErpLogout +
         "Das Dokument wird in PROFFIX erstellt...\n";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DocumentFailureTest,
    ::testing::Values(
        DocumentRow{"FetchYieldsNothing",
                    [](DocumentTest& t) {
                      sim::PageFault fault;
                      fault.status = 404;
                      // Only this article's page answers 404; the login and the logout at the shop
                      // still work.
                      t.shop.SetFault(t.shop.Find("1012345")->Link(), fault);
                    },
                    4711, false,
                    [](DocumentTest& t) {
                      // With no article read, the ERP is not contacted at all, not even for a
                      // login.
                      EXPECT_TRUE(t.erp.Recorded().empty());
                      // Named, offered again (no input: no), then as before.
                      return t.LoginLine() + t.ProgressLine("1012345") + text::TagX() +
                             "Kein Artikel von " + t.shop.BaseUrl() +
                             t.shop.Find("1012345")->Link() + ": Status 404.\n<Frage>" +
                             t.LogoutLine() + text::TagX() +
                             "Es befinden sich keine Artikel im Alltron Warenkorb \n";
                    }},
        DocumentRow{"DocumentRefused", [](DocumentTest&) {}, 999999, false,
                    [](DocumentTest& t) {
                      // The address 999999 is unknown to the ERP, so the refusal names the field
                      // Adresse. The article import before it has succeeded and is reported as
                      // usual.
                      return ImportedOk(t) + text::TagX() +
                             "Fehler beim Erstellen des Dokuments in PROFFIX: Status: 422, Type: "
                             "VALIDATION, Message: Ein oder mehrere Felder sind ungültig., "
                             "Fields: [Adresse] \n";
                    }},
        DocumentRow{
            "FailedImportStillBecomesAPosition",
            [](DocumentTest& t) {
              t.erp.SetHook([&t](const sim::HttpRequest& r) -> std::optional<sim::HttpReply> {
                // Only the creation of articles fails; logins and the document post pass on to the
                // simulated ERP.
                if (r.method == "POST" && r.path.ends_with("/LAG/Artikel")) {
                  return sim::HttpReply{500, {}, "kaputt"};
                }
                (void)t;
                return std::nullopt;
              });
            },
            4711, true,
            [](DocumentTest& t) {
              // A free position carries its own texts and needs no stored article, so the document
              // is created although the import failed.
              EXPECT_EQ(t.erp.Documents().size(), 1u);
              EXPECT_NE(t.erp.Documents().at(0).find(R"("PositionNr":10)"), std::string::npos);
              return t.LoginLine() + t.ProgressLine("1012345") + t.LogoutLine() + kErpLogin +
                     text::TagOK() + "1 Artikel abgerufen. Importiere in PROFFIX...\n" +
                     text::TagX() + "Fehler beim Erstellen des Artikels '" +
                     t.shop.Find("1012345")->name + "' in PROFFIX: ERROR: kaputt \n" + kErpLogout +
                     "Das Dokument wird in PROFFIX erstellt...\n" + text::TagOK() +
                     "Das Dokument 'AB 1001' wurde erfolgreich erstellt.\n";
            }},
        DocumentRow{"ErpUnreachable",
                    [](DocumentTest&) {
                      sim::FakeErp gone;
                      // Start returns an error object, so false means that it worked.
                      ASSERT_FALSE(gone.Start());
                      // Starting a second ERP and stopping it gives a port where nothing listens
                      // any more. The number is kept for the expected text, which is built after
                      // the run.
                      gone_port = std::to_string(gone.port());
                      configurator::Set("PROFFIX.Port", gone_port);
                      gone.Stop();
                    },
                    4711, false,
                    [](DocumentTest& t) {
                      const std::string err = NoConnection(gone_port);
                      // The login line is printed here too; the connection error first shows at
                      // the article and comes again at the document.
                      return t.LoginLine() + t.ProgressLine("1012345") + t.LogoutLine() +
                             kErpLogin + text::TagOK() +
                             "1 Artikel abgerufen. Importiere in PROFFIX...\n" + text::TagX() +
                             "Fehler beim Erstellen des Artikels '" + t.shop.Find("1012345")->name +
                             "' in PROFFIX: " + err + " \n" + text::TagX() +
                             "Fehler beim Abmelden an der PROFFIX REST-API <nil> \n" +
                             "Das Dokument wird in PROFFIX erstellt...\n" + text::TagX() +
                             "Fehler beim Erstellen des Dokuments in PROFFIX: " + err + " \n";
                    }},
        DocumentRow{
            "InvalidErpAddress",
            [](DocumentTest&) { configurator::Set("PROFFIX.URL", std::string("http://[kaputt")); },
            4711, false,
            [](DocumentTest& t) {
              // The port is joined to the configured address before parsing, so it appears in the
              // message behind the broken host.
              const std::string connect_err =
                  "parse \"http://[kaputt:" + std::to_string(t.erp.port()) +
                  "\": missing ']' in host";
              const std::string& empty_client = kNoClient;
              // The run goes on after the failed login: article, logout and document each report
              // the error of a client that was not made. The parse error comes twice, first with
              // the login message and then on a line of its own before the document fails.
              return t.LoginLine() + t.ProgressLine("1012345") + t.LogoutLine() + text::TagX() +
                     "Fehler beim Login der REST-API: " + connect_err + " \n" + text::TagOK() +
                     "1 Artikel abgerufen. Importiere in PROFFIX...\n" + text::TagX() +
                     "Fehler beim Erstellen des Artikels '" + t.shop.Find("1012345")->name +
                     "' in PROFFIX: " + empty_client + " \n" + text::TagX() +
                     "Fehler beim Abmelden an der PROFFIX REST-API " + empty_client + " \n" +
                     "Das Dokument wird in PROFFIX erstellt...\n" + connect_err + "\n" +
                     text::TagX() +
                     "Fehler beim Erstellen des Dokuments in PROFFIX: " + empty_client + " \n";
            }}),
    [](const ::testing::TestParamInfo<DocumentRow>& info) { return info.param.name; });

TEST_F(DocumentTest, EmptySelectionIsToldAfterAllFourQuestions) {
  // The same keys as for a filled selection: they answer type, address, source and kind of
  // position, and the last line ends the pause.
  Keys("j\rTestkunde\r\r\r\r\n");
  CreateDokumentWithArticles(shop.BaseUrl());
  const std::string all = out.str();
  const std::string tail = "Es wurde noch kein Artikel ausgewählt.\nZurück mit Enter...\n";
  // Guards the subtraction below, which would wrap around if the output were shorter than the
  // expected ending.
  ASSERT_GE(all.size(), tail.size());
  EXPECT_EQ(all.substr(all.size() - tail.size()), tail);
  // The four questions came first: their chosen lines stand before the message.
  for (const std::string chosen : {"Auftragsbestätigung", "Adressnr",
                                   "Aus manueller Artikelselektion", "Import in Artikelstamm"}) {
    EXPECT_NE(all.find(chosen), std::string::npos) << chosen;
  }
  EXPECT_TRUE(shop.Requests().empty());
  // The trace is not empty, since the types and addresses were read for the questions. What must
  // be missing is any article request and the document post.
  for (const auto& line : ErpTrace()) {
    EXPECT_EQ(line.find("/LAG/"), std::string::npos) << line;
    // The end of the line is compared because the allowed read of AUF/Dokumenttyp contains the
    // same text.
    EXPECT_FALSE(line.ends_with("/AUF/Dokument")) << line;
  }
}

}  // namespace
}  // namespace orvandel::workflows
