/*
 * Creates ERP documents from shop articles, using the fixture's simulated shop and ERP. A run
 * reads the articles in the shop, imports them under one ERP login and posts the document under
 * the next. The posted JSON is compared as text, so helpers assemble the expected body piece by
 * piece, and field order and empty objects count. The tests cover article positions and free
 * positions, with articles taken from a selection or from the cart.
 */
#include "menu/document_creation.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>

#include "alltron/alltron.h"
#include "menu/document_choice.h"
#include "tests/menu/workflow_fixture.h"

namespace orvandel::menu {
namespace {

using testsupport::WorkflowTest;

const std::string kErpLogin = text::TagLogin() + "Angemeldet an PROFFIX REST-API \n";
const std::string kErpLogout = text::TagLogout() + "Abgemeldet von der PROFFIX REST-API \n";
// An unset currency is written with its fields empty or zero, whereas other unset references in a
// position shrink to {}.
const std::string kWaehrungEmpty =
    R"("Waehrung":{"WaehrungNr":"","Bezeichnung":"","Kurs":0,"Verhaeltnis":0,"Rundung":0,)"
    R"("ErstelltAm":"","ErstelltVon":"","GeaendertAm":"","GeaendertVon":""})";

// The date of a document body, replaced by a mark once its form is checked.
std::string WithoutDatum(const std::string& body) {
  // The date changes with every run, so its form is checked and the value then replaced. It is
  // separated from the time by a blank, as in 2024-05-06 07:08:09. If nothing matches, the
  // expectation fails and the body comes back unchanged.
  static const std::regex datum(R"re("Datum":"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d",)re");
  EXPECT_TRUE(std::regex_search(body, datum)) << body;
  return std::regex_replace(body, datum, R"("Datum":"<datum>",)");
}

// menge is inserted without quotes and so becomes a JSON number. artikel_nr is inserted unescaped
// and must carry the leading blank that the article page puts before the number.
std::string ArticlePosition(int number, const std::string& artikel_nr, const std::string& menge) {
  return R"({"PositionNr":)" + std::to_string(number) + R"(,"Artikel":{"ArtikelNr":")" +
         artikel_nr +
         R"(","Steuercode1":{},"EinheitLager":{},"EinheitRechnung":{},)" + kWaehrungEmpty +
         R"(,"Ertragskonto":{},"Steuercode":{}},"Menge":)" + menge +
         R"(,"Positionstyp":1,"Rechnen":true,"Ertragskonto":{},"Steuercode":{},"Steuercode1":{}})";
}

// The outer object stays open on purpose of composition: the caller appends the positions, the
// closing brace and the final line break.
std::string Header(std::int64_t adressnr, const std::string& typ) {
  return R"({"Adresse":{"AdressNr":)" + std::to_string(adressnr) +
         R"(},"Datum":"<datum>","Dokumenttyp":{"DokumenttypNr":")" + typ +
         R"("},"Kondition":{"KonditionNr":1},"Lieferart":{"LieferartNr":"POST"})";
}

class DocumentTest : public WorkflowTest {
 public:
  void SetUp() override {
    WorkflowTest::SetUp();
    sim::ErpAddress a;
    a.AdressNr = 4711;
    // The first test types this name into the address search, and the expected documents carry the
    // number 4711.
    a.Name = "Testkunde";
    a.Vorname = "Tina";
    a.Strasse = "Prüfweg 1";
    a.PLZ = "8000";
    a.Ort = "Zürich";
    erp.AddAddress(a);
  }

  // Answers the document post with the number 17 and keeps its body.
  void AnswerDocumentWith17() {
    // The reply has an empty body, so the new number can be read from the end of the Location
    // header alone. The session id of the request is echoed, or left empty if there was none.
    // Returning nullopt leaves other requests to the simulator, which the import before the
    // document depends on.
    erp.SetHook([this](const sim::HttpRequest& r) -> std::optional<sim::HttpReply> {
      if (r.method == "POST" && r.path.ends_with("/AUF/Dokument")) {
        return sim::HttpReply{201, {{"Location", erp.ApiUrl("AUF/Dokument/17")}, {"pxsessionid",
                               r.Header("pxsessionid") ? r.Header("pxsessionid")->value : ""}},
                              ""};
      }
      return std::nullopt;
    });
  }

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
    // Without a login line the full output is returned behind a marker, so the comparison fails
    // and still shows what was printed.
    return at == std::string::npos ? "<no shop login in>\n" + all : all.substr(at);
  }
};

TEST_F(DocumentTest, ArticlePositionsFromTheSelectionInPageReadOrder) {
  chosenArticles = {Pick("1012345"), Pick("1012346"), Pick("1012347")};
  // Type list: second entry (AB); address search and its list; manual source; article
  // positions; Enter for the pause.
  Keys("j\rTestkunde\r\r\r\r\n");
  CreateDokumentWithArticles(shop.BaseUrl());

  // The sequence is taken from the run instead of being assumed. Import lines and positions must
  // both follow it, so order[0] gets position 10, order[1] 20 and order[2] 30.
  const std::vector<std::string> order = CheckedArticles();
  ASSERT_EQ(order.size(), 3u);
  std::string import_lines;
  for (const auto& nr : order) {
    // substr(1) drops the leading blank, since the shop is searched by the bare number.
    import_lines += text::TagOK() + "Artikel '" + shop.Find(nr.substr(1))->name +
                    "' in PROFFIX erstellt. \n";
  }
  EXPECT_EQ(FromShopLogin(),
            LoginLine() + ProgressLine("1012345") + ProgressLine("1012346") +
                ProgressLine("1012347") + LogoutLine() + kErpLogin + text::TagOK() +
                "3 Artikel abgerufen. Importiere in PROFFIX...\n" + import_lines + kErpLogout +
                "Das Dokument wird in PROFFIX erstellt...\n" + text::TagOK() +
                "Das Dokument 'AB 1001' wurde erfolgreich erstellt.\n" + "Zurück mit Enter...\n");

  const auto documents = erp.Documents();
  ASSERT_EQ(documents.size(), 1u);
  EXPECT_EQ(WithoutDatum(documents[0]),
            Header(4711, "AB") + R"(,"Positionen":[)" + ArticlePosition(10, order[0], "1") + "," +
                ArticlePosition(20, order[1], "1") + "," + ArticlePosition(30, order[2], "1") +
                "]}\n");

  // Four ERP logins, each closed: types, addresses, import, document.
  std::vector<std::string> sessions;
  // A trace line starts with the request method. Login and logout share one path and differ by
  // POST and DELETE, so the strict alternation also shows that no login happens while an earlier
  // session is still open.
  for (const auto& line : ErpTrace()) {
    if (line.ends_with("/PRO/Login")) sessions.push_back(line.substr(0, line.find(' ')));
  }
  EXPECT_EQ(sessions, (std::vector<std::string>{"POST", "DELETE", "POST", "DELETE", "POST",
                                                 "DELETE", "POST", "DELETE"}));
  EXPECT_TRUE(erp.Sessions().empty());
  EXPECT_EQ(shop.LoggedInSessions(), 0);
}

TEST_F(DocumentTest, FreePositionsCarryTheArticleTextsAndTheArticlesAreImportedToo) {
  AnswerDocumentWith17();
  // Calling this function directly skips the prompts. The last argument selects free positions,
  // seen below as Positionstyp 2; the cart test passes false and gets type 1.
  CreateDocumentSuggestions(shop.BaseUrl(), {Pick("1012345")}, "AB", 4711, true);

  EXPECT_EQ(FromShopLogin(),
            LoginLine() + ProgressLine("1012345") + LogoutLine() + kErpLogin + text::TagOK() +
                "1 Artikel abgerufen. Importiere in PROFFIX...\n" + text::TagOK() + "Artikel '" +
                shop.Find("1012345")->name + "' in PROFFIX erstellt. \n" + kErpLogout +
                "Das Dokument wird in PROFFIX erstellt...\n" + text::TagOK() +
                "Das Dokument 'AB 17' wurde erfolgreich erstellt.\n");
  // A free position does not refer to the article, yet the article must still be created, under
  // its number with the leading blank.
  EXPECT_TRUE(erp.Article(" 1012345"));

  const auto posted = PostedDocuments();
  ASSERT_EQ(posted.size(), 1u);
  // The Artikel object carries no ArtikelNr here; texts, prices and tax codes stand in the
  // position itself. Value types differ as well: PreisFW is the number 1499, while the weight and
  // the purchase prices are strings.
  EXPECT_EQ(WithoutDatum(posted[0]),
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
                R"("Einkaufspreis":"1189.50"}]})" "\n");
}

TEST_F(DocumentTest, ArticlePositionsFromTheCart) {
  // The cart's quantity goes with its article number; the article page writes its number
  // after "Artikel-Nr.:" and a blank, the cart without, so here they do not match and the
  // position keeps the quantity 1.
  shop.SetCart({{"1012345", "2"}});
  CreateDocumentShoppingCart(shop.BaseUrl(), "AB", 4711, false);
  // No hook is set in this test, so the simulator takes the document itself and the body can be
  // read back from it.
  const auto documents = erp.Documents();
  ASSERT_EQ(documents.size(), 1u);
  EXPECT_EQ(WithoutDatum(documents[0]), Header(4711, "AB") + R"(,"Positionen":[)" +
                                            ArticlePosition(10, " 1012345", "1") + "]}\n");
}

}  // namespace
}  // namespace orvandel::menu
