/*
 * Runs the article import against an imitation shop and ERP and compares the printed bytes and the
 * recorded requests. A run reads the article pages from the shop, looks up each fetched article in
 * the ERP and creates or updates it, logs out and prints the counts, followed by any failures with
 * an offer to retry. Small helpers build the expected lines and are shared by the later tests.
 * Because output is compared down to blanks and line breaks, a reworded message in the import has
 * to be changed here too.
 */
#include "workflows/article_import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <regex>

#include "proffix/lookups.h"
#include "tests/workflows/workflow_fixture.h"

namespace orvandel::workflows {
namespace {

using testsupport::WorkflowTest;

// Builds the closing counts. A count of 0 is still written out, and the leading line breaks and
// colour codes belong to the compared bytes.
std::string Summary(int created, int updated, int failed) {
  return "\n\n\n" + text::Colorize(32, std::to_string(created) + " Artikel erstellt") + ", " +
         text::Colorize(33, std::to_string(updated) + " Artikel aktualisiert") + " und " +
         text::Colorize(31, std::to_string(failed) + " Artikel fehlgeschlagen") + ".\n";
}

const std::string kErpLogin = text::TagLogin() + "Angemeldet an PROFFIX REST-API \n";
const std::string kErpLogout = text::TagLogout() + "Abgemeldet von der PROFFIX REST-API \n";

// The count is of articles whose page was read, not of those picked: one picked article whose page
// fails gives 0.
std::string Fetched(std::size_t n) {
  return text::TagOK() + std::to_string(n) + " Artikel abgerufen. Importiere in PROFFIX...\n";
}

// The text must be one whole positive number; blanks around it are ignored. Zero, a negative
// number, a decimal comma as in 2,5 or plain text falls back to 1, while 1e2 is a valid number and
// gives 100.
TEST(CartAmount, IsTheQuantityFieldReadAsANumberElseOne) {
  const struct {
    std::string text;
    double amount;
  } cases[] = {{"2", 2}, {" 3 ", 3}, {"1.5", 1.5}, {"", 1},     {"x", 1},
               {"0", 1}, {"-2", 1},  {"2,5", 1},   {"1e2", 100}};
  for (const auto& c : cases) EXPECT_EQ(CartAmount(c.text), c.amount) << c.text;
}

class ImportTest : public WorkflowTest {
 public:
  // The import's per-article lines in the order the pages were read.
  std::string InReadOrder(const std::map<std::string, std::string>& line_of) const {
    std::string lines;
    for (const auto& nr : CheckedArticles()) {
      const auto it = line_of.find(nr);
      // A number with no line in the map becomes a marker in the expected text, so the failing
      // comparison names the surprising article.
      lines += it == line_of.end() ? "<unexpected " + nr + ">\n" : it->second;
    }
    return lines;
  }
};

TEST_F(ImportTest, SelectionIsCreatedUpdatedOrFailedWithColouredSummary) {
  const auto* known = shop.Find("1012346");
  // Article numbers carry a leading blank in the ERP. This entry exists beforehand, which sends
  // 1012346 down the update path while the other two are new.
  erp.PutArticle(R"({"ArtikelNr":" 1012346","Bezeichnung1":"alt"})");
  // The ERP refuses the create of one article.
  erp.SetHook([](const sim::HttpRequest& r) -> std::optional<sim::HttpReply> {
    // Matching the number with its blank and quotes hits just this one create; for other requests
    // the hook returns nullopt and the imitation ERP answers itself.
    if (r.method == "POST" && r.path.ends_with("/LAG/Artikel") &&
        r.body.find(R"("ArtikelNr":" 1012347")") != std::string::npos) {
      return sim::HttpReply{422,
                            {{"Content-Type", "application/json"}},
                            R"({"Type":"VALIDATION","Message":"Ungültig","Fields":[)"
                            R"({"Reason":"x","Name":"Bezeichnung1","Message":"zu lang"}]})"};
    }
    return std::nullopt;
  });
  const std::vector<SearchSuggestionAlltron> selection = {Pick("1012345"), Pick("1012346"),
                                                          Pick("1012347")};
  CreateArticleSuggestions(shop.BaseUrl(), selection);

  // The progress lines are expected in the order of the selection, but the result lines follow the
  // reading order, which may differ, and so go through InReadOrder.
  const std::string expected =
      LoginLine() + ProgressLine("1012345") + ProgressLine("1012346") + ProgressLine("1012347") +
      kErpLogin + Fetched(3) +
      InReadOrder({
          {" 1012345",
           text::TagOK() + "Artikel '" + shop.Find("1012345")->name + "' in PROFFIX erstellt. \n"},
          {" 1012346", text::TagOK() + "Artikel '" + known->name + "' in PROFFIX aktualisiert. \n"},
          {" 1012347", text::TagX() + "Fehler beim Erstellen des Artikels '" +
                           shop.Find("1012347")->name +
                           "' in PROFFIX: Status: 422, Type: VALIDATION, Message: Ungültig, "
                           "Fields: [Bezeichnung1] \n"},
      }) +
      kErpLogout + Summary(1, 1, 1) +
      // Under the summary the failed article with its reason, then the offer to try again
      // (no input: back to the menu).
      text::TagX() +
      "1012347: Fehler beim Erstellen in PROFFIX: Status: 422, Type: VALIDATION, Message: "
      "Ungültig, Fields: [Bezeichnung1]\n";
  const std::string all = out.str();
  const auto question = all.find("Nur die fehlgeschlagenen Artikel erneut versuchen?");
  ASSERT_NE(question, std::string::npos) << all;
  // Cuts behind the last line break before the question, so the prompt's own line is not compared.
  // Were there no line break, rfind would give npos, and adding 1 would wrap to 0 and leave an
  // empty text.
  EXPECT_EQ(all.substr(0, all.rfind('\n', question) + 1), expected);
  // InReadOrder leaves out an article that was not checked, so the number of checked articles is
  // asserted separately.
  EXPECT_EQ(CheckedArticles().size(), 3u);

  // The updated article holds the mapped fields now; the created one exists.
  const auto updated = erp.Article(" 1012346");
  ASSERT_TRUE(updated);
  EXPECT_NE(updated->find(known->name), std::string::npos) << *updated;
  EXPECT_TRUE(erp.Article(" 1012345"));
  EXPECT_FALSE(erp.Article(" 1012347"));
  // No shop logout after the import: the shop keeps the session logged in.
  EXPECT_TRUE(shop.RequestsTo("/action/account/logout").empty());
  EXPECT_EQ(shop.LoggedInUsers(), std::vector<std::string>{"demo@orvandel.ch"});
  EXPECT_EQ(ErpLogins(), (std::vector<std::vector<std::string>>{{"LAG"}}));
  EXPECT_EQ(erp.Sessions(), std::vector<std::string>{});
}

TEST_F(ImportTest, OneLoginTwoRequestsPerArticleOneLogoutOnOneConnection) {
  erp.PutArticle(R"({"ArtikelNr":" 1012345","Bezeichnung1":"alt"})");
  CreateArticleSuggestions(shop.BaseUrl(), {Pick("1012345"), Pick("1012346")});

  const auto recorded = erp.Recorded();
  // Login, a read and a write for each of the two articles, and logout make six. ASSERT stops here
  // because front() and back() need a non-empty list.
  ASSERT_EQ(recorded.size(), 6u) << ::testing::PrintToString(ErpTrace());
  EXPECT_EQ(recorded.front().method + " " + recorded.front().path, "POST /pxapi/v2/PRO/Login");
  EXPECT_EQ(recorded.back().method + " " + recorded.back().path, "DELETE /pxapi/v2/PRO/Login");
  std::vector<std::string> middle;
  for (std::size_t i = 1; i + 1 < recorded.size(); ++i) {
    middle.push_back(recorded[i].method + " " + sim::PercentDecode(recorded[i].path, false));
  }
  const std::vector<std::string> first_345 = {
      "GET /pxapi/v2/LAG/Artikel/ 1012345", "PUT /pxapi/v2/LAG/Artikel/ 1012345",
      "GET /pxapi/v2/LAG/Artikel/ 1012346", "POST /pxapi/v2/LAG/Artikel"};
  const std::vector<std::string> first_346 = {
      "GET /pxapi/v2/LAG/Artikel/ 1012346", "POST /pxapi/v2/LAG/Artikel",
      "GET /pxapi/v2/LAG/Artikel/ 1012345", "PUT /pxapi/v2/LAG/Artikel/ 1012345"};
  // Either article may come first, but a write must directly follow its own read: a mix such as
  // GET, GET, PUT, POST fails.
  EXPECT_TRUE(middle == first_345 || middle == first_346) << ::testing::PrintToString(middle);
  // Login, reads, writes and logout go on one kept connection.
  for (const auto& r : recorded) EXPECT_EQ(r.connection, 1) << r.method << " " << r.path;
  EXPECT_EQ(erp.Connections(), 1);
}

TEST_F(ImportTest, CartLinesAreReadAndImported) {
  shop.SetCart({{"1012345", "2"}, {"1012346", "x"}});
  CreateArticleShoppingCart(shop.BaseUrl());
  const std::string cart_line =
      text::TagProgress() + "Rufe Daten von " + shop.BaseUrl() + "/warenkorb/uebersicht ab...\n";
  const std::string expected =
      LoginLine() + cart_line + ProgressLine("1012345") + ProgressLine("1012346") + kErpLogin +
      Fetched(2) +
      InReadOrder({
          {" 1012345",
           text::TagOK() + "Artikel '" + shop.Find("1012345")->name + "' in PROFFIX erstellt. \n"},
          {" 1012346",
           text::TagOK() + "Artikel '" + shop.Find("1012346")->name + "' in PROFFIX erstellt. \n"},
      }) +
      kErpLogout + Summary(2, 0, 0);
  EXPECT_EQ(out.str(), expected);
}

}  // namespace
}  // namespace orvandel::workflows

namespace orvandel::workflows {
namespace {

using testsupport::WorkflowTest;

using testsupport::kNoClient;
using testsupport::NoConnection;

// The port of the stopped ERP of the "ErpUnreachable" rows.
std::string gone_port;

// The transport error names the milliseconds a refused connect took; they vary.
std::string WithoutMillis(const std::string& text) {
  return std::regex_replace(text, std::regex("after [0-9]+ ms"), "after N ms");
}

// One way for an import to end without the usual result. The arrange step changes the fixture
// before the run; expected is called after it, so it can use the ports and links and also check
// recorded requests. The name becomes part of the test's name and must be unique.
struct FailureRow {
  std::string name;
  std::function<void(ImportTest&)> arrange;
  bool from_cart;
  // The printed bytes, given the fixture after the run.
  std::function<std::string(ImportTest&)> expected;
};

class ImportFailureTest : public ImportTest, public ::testing::WithParamInterface<FailureRow> {};

TEST_P(ImportFailureTest, IsReportedAndTheSummaryFollows) {
  GetParam().arrange(*this);
  if (GetParam().from_cart) {
    CreateArticleShoppingCart(shop.BaseUrl());
  } else {
    CreateArticleSuggestions(shop.BaseUrl(), {Pick("1012345")});
  }
  // What was printed before the offer to try the failed ones again (no input: back to the
  // menu); the offer comes exactly when something failed.
  const std::string all = out.str();
  const auto question = all.find("Nur die fehlgeschlagenen Artikel erneut versuchen?");
  const std::string shown =
      question == std::string::npos ? all : all.substr(0, all.rfind('\n', question) + 1);
  const std::string expected = GetParam().expected(*this);
  EXPECT_EQ(WithoutMillis(shown), WithoutMillis(expected));
  // The expected text itself says whether the offer is due: a failure listed under the summary
  // starts with the tag and the bare number, and that line and the question must appear together
  // or not at all.
  EXPECT_EQ(question != std::string::npos,
            expected.find(text::TagX() + "1012345: ") != std::string::npos);
}

// The logout line for a run in which the login was announced but no session was opened. With an
// empty cart, for instance, the ERP records no request at all.
const std::string kNoLogout =
    text::TagX() + "Fehler beim Abmelden an der PROFFIX REST-API <nil> \n";

INSTANTIATE_TEST_SUITE_P(
    Rows, ImportFailureTest,
    ::testing::Values(
        FailureRow{"EmptyCart", [](ImportTest& t) { t.shop.SetCart({}); }, true,
                   [](ImportTest& t) {
                     EXPECT_TRUE(t.erp.Recorded().empty());
                     return t.LoginLine() + text::TagProgress() + "Rufe Daten von " +
                            t.shop.BaseUrl() + "/warenkorb/uebersicht ab...\n" + kErpLogin +
                            Fetched(0) + kNoLogout + Summary(0, 0, 0);
                   }},
        FailureRow{"PageYieldsNothing",
                   [](ImportTest& t) {
                     sim::PageFault fault;
                     fault.status = 404;
                     // The page fails before the ERP step, so the article is missing from the
                     // fetched count and from the failures in the summary, yet it is listed below
                     // with its reason and offered again.
                     t.shop.SetFault(t.shop.Find("1012345")->Link(), fault);
                   },
                   false,
                   [](ImportTest& t) {
                     const std::string link = t.shop.BaseUrl() + t.shop.Find("1012345")->Link();
                     return t.LoginLine() + t.ProgressLine("1012345") + text::TagX() +
                            "Kein Artikel von " + link + ": Status 404.\n" + kErpLogin +
                            Fetched(0) + kNoLogout + Summary(0, 0, 0) + text::TagX() +
                            "1012345: Status 404\n";
                   }},
        FailureRow{
            "InvalidErpAddress",
            [](ImportTest&) { configurator::Set("PROFFIX.URL", std::string("http://[kaputt")); },
            false,
            [](ImportTest& t) {
              // The port is appended to the configured address, so the parse error quotes both.
              // The run goes on after the failed login: the article still counts as fetched, then
              // its creation and the logout each fail for want of a client.
              const std::string port = std::to_string(t.erp.port());
              return t.LoginLine() + t.ProgressLine("1012345") + text::TagX() +
                     "Fehler beim Login der REST-API: parse \"http://[kaputt:" + port +
                     "\": missing ']' in host \n" + Fetched(1) + text::TagX() +
                     "Fehler beim Erstellen des Artikels '" + t.shop.Find("1012345")->name +
                     "' in PROFFIX: " + kNoClient + " \n" + text::TagX() +
                     "Fehler beim Abmelden an der PROFFIX REST-API " + kNoClient + " \n" +
                     kNoClient + Summary(0, 0, 1) + text::TagX() +
                     "1012345: Fehler beim Erstellen in PROFFIX: " + kNoClient + "\n";
            }},
        FailureRow{
            "ErpUnreachable",
            [](ImportTest& t) {
              // A port that was just free: nothing listens there.
              sim::FakeErp gone;
              ASSERT_FALSE(gone.Start());
              // Kept at namespace scope because expected runs later and needs the same port for
              // its error text; the lambdas capture nothing they could share.
              gone_port = std::to_string(gone.port());
              configurator::Set("PROFFIX.Port", gone_port);
              gone.Stop();
              (void)t;
            },
            false,
            [](ImportTest& t) {
              // The login line still appears; the refused connection shows up first with the
              // article.
              return t.LoginLine() + t.ProgressLine("1012345") + kErpLogin + Fetched(1) +
                     text::TagX() + "Fehler beim Erstellen des Artikels '" +
                     t.shop.Find("1012345")->name + "' in PROFFIX: " + NoConnection(gone_port) +
                     " \n" + kNoLogout + Summary(0, 0, 1) + text::TagX() +
                     "1012345: Fehler beim Erstellen in PROFFIX: " + NoConnection(gone_port) + "\n";
            }},
        FailureRow{"UpdateAnswered200",
                   [](ImportTest& t) {
                     t.erp.PutArticle(R"({"ArtikelNr":" 1012345","Bezeichnung1":"alt"})");
                     t.erp.SetHook([](const sim::HttpRequest& r) -> std::optional<sim::HttpReply> {
                       // Replaces the answer to the PUT alone, so login, read and logout still
                       // work. A 200 with an empty body counts as a failed update, and the empty
                       // message leaves nothing behind ERROR:.
                       if (r.method == "PUT") return sim::HttpReply{200, {}, ""};
                       return std::nullopt;
                     });
                   },
                   false,
                   [](ImportTest& t) {
                     return t.LoginLine() + t.ProgressLine("1012345") + kErpLogin + Fetched(1) +
                            text::TagX() + "Fehler beim Aktualisieren des Artikels '" +
                            t.shop.Find("1012345")->name + "' in PROFFIX: ERROR:  \n" + kErpLogout +
                            Summary(0, 0, 1) + text::TagX() +
                            "1012345: Fehler beim Aktualisieren in PROFFIX: ERROR: \n";
                   }}),
    [](const ::testing::TestParamInfo<FailureRow>& info) { return info.param.name; });

}  // namespace
}  // namespace orvandel::workflows

namespace orvandel::workflows {
namespace {

using SourceTest = testsupport::WorkflowTest;

// One fixture serves the rows in turn, and the ERP keeps its articles between them. The third row
// creates 1012345, so the fourth, which takes the same number from the cart, expects an update;
// reordering the rows changes the results.
TEST_F(SourceTest, TheSourceChoiceDecidesWhatIsImported) {
  const struct {
    std::string keys;
    bool with_selection;
    std::string printed_last;
    std::size_t shop_requests;
  } cases[] = {
      {"\r", false, "Es wurde noch kein Artikel ausgewählt.\n", 0},
      {"\x03", true, "Prompt failed ^C\n", 0},
      // Login page, login and its redirect, then the article page (and the cart before it).
      {"\r", true, Summary(1, 0, 0), 4},
      {"j\r", false, Summary(0, 1, 0), 5},
  };
  shop.SetCart({{"1012345", "1"}});
  for (const auto& c : cases) {
    out.str("");
    shop.ClearRequests();
    chosenArticles.clear();
    if (c.with_selection) chosenArticles = {Pick("1012345")};
    // Return alone takes the chosen articles, j moves on to the cart first, and \x03 is Ctrl+C,
    // which ends the prompt before the shop gets a request.
    Keys(c.keys);
    CreateJustArticles(shop.BaseUrl());
    EXPECT_TRUE(out.str().ends_with(c.printed_last)) << c.keys << "\n" << out.str();
    EXPECT_EQ(shop.Requests().size(), c.shop_requests) << c.keys;
    // Importing must neither empty the selection nor add cart articles to it.
    EXPECT_EQ(chosenArticles.size(), c.with_selection ? 1u : 0u) << "the selection is unchanged";
  }
}

}  // namespace
}  // namespace orvandel::workflows

namespace orvandel::workflows {
namespace {

class ShrunkDescriptionImportTest : public testsupport::WorkflowTest,
                                    public ::testing::WithParamInterface<sim::FakeErp::PutLeftOut> {
};

// The menu's import of an article whose shop text got shorter since its first import: the
// update clears the lines the text no longer fills, so the ERP holds no line of the old text,
// whichever way its PUT treats the members a body leaves out (the test runs both ways).
TEST_P(ShrunkDescriptionImportTest, LeavesNoLineOfTheOldTextInTheErp) {
  erp.SetPutLeftOut(GetParam());
  // Two shops offer the same article number, one with the long text and one with the short; the
  // fixture's own shop is not used.
  sim::FakeShop long_shop({testsupport::DockingStation(false)});
  sim::FakeShop short_shop({testsupport::DockingStation(true)});
  ASSERT_FALSE(long_shop.Start());
  ASSERT_FALSE(short_shop.Start());
  SearchSuggestionAlltron pick;
  pick.Name = "Dockingstation USB-C";
  pick.Link = testsupport::DockingStation(false).Link();
  pick.ArticleId = "2000010";
  pick.Amount = 1;

  CreateArticleSuggestions(long_shop.BaseUrl(), {pick});
  EXPECT_TRUE(out.str().ends_with(Summary(1, 0, 0))) << out.str();
  ASSERT_TRUE(erp.Article(" 2000010"));
  // The long text fills Bezeichnung2 to Bezeichnung5. Without this check the later one could pass
  // although there had been nothing to clear.
  EXPECT_EQ(
      testsupport::DescriptionLines(*erp.Article(" 2000010")),
      "Bezeichnung2=Dockingstation für Notebooks mit USB-C und Thunderbolt 4 am Arbeitsplatz,\n"
      "Bezeichnung3=zwei DisplayPort-Ausgänge und ein HDMI-Ausgang für bis zu drei Bildschirme,\n"
      "Bezeichnung4=Stromversorgung des Notebooks über USB-C mit bis zu 100 Watt Power "
      "Delivery,\n"
      "Bezeichnung5=Gigabit-Ethernet sowie vier USB-A-Anschlüsse mit je 10 Gbit/s Datenrate,\n");

  out.str("");
  CreateArticleSuggestions(short_shop.BaseUrl(), {pick});
  EXPECT_NE(
      out.str().find(text::TagOK() + "Artikel 'Dockingstation USB-C' in PROFFIX aktualisiert. \n"),
      std::string::npos)
      << out.str();
  EXPECT_TRUE(out.str().ends_with(Summary(0, 1, 0))) << out.str();
  // One line remains, so the other three must be present and empty. Where the ERP keeps what a PUT
  // leaves out, that requires the update to send them as empty values.
  EXPECT_EQ(testsupport::DescriptionLines(*erp.Article(" 2000010")),
            "Bezeichnung2=Dockingstation mit USB-C für Notebooks und einen Bildschirm,\n"
            "Bezeichnung3=\nBezeichnung4=\nBezeichnung5=\n");
  EXPECT_EQ(ErpLogins(), (std::vector<std::vector<std::string>>{{"LAG"}, {"LAG"}}));
  EXPECT_EQ(erp.Sessions(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Put, ShrunkDescriptionImportTest, testsupport::kBothPutWays,
                         testsupport::PutWayName);

}  // namespace
}  // namespace orvandel::workflows
