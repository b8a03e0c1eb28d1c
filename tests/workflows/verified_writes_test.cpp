// Nothing wrong is written silently: a shop login that failed ends the workflow, incomplete
// pages are named and not written, the summary names the failures and offers to try them
// again, and a write that got no answer (an article's, a document's) is not sent twice and
// is named as maybe done.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "tests/workflows/workflow_fixture.h"
#include "workflows/article_import.h"
#include "workflows/csv_export.h"
#include "workflows/document_creation.h"

namespace orvandel::workflows {
namespace {

const std::string kErpLogin = text::TagLogin() + "Angemeldet an PROFFIX REST-API \n";
const std::string kErpLogout = text::TagLogout() + "Abgemeldet von der PROFFIX REST-API \n";
const std::string kTryAgain = "Nur die fehlgeschlagenen Artikel erneut versuchen?";

std::string Summary(int created, int updated, int failed) {
  return "\n\n\n" + text::Colorize(32, std::to_string(created) + " Artikel erstellt") + ", " +
         text::Colorize(33, std::to_string(updated) + " Artikel aktualisiert") + " und " +
         text::Colorize(31, std::to_string(failed) + " Artikel fehlgeschlagen") + ".\n";
}

std::string Fetched(std::size_t n) {
  return text::TagOK() + std::to_string(n) + " Artikel abgerufen. Importiere in PROFFIX...\n";
}

class VerifiedWritesTest : public testsupport::WorkflowTest {
 public:
  std::string Link(const std::string& id) const { return shop.BaseUrl() + shop.Find(id)->Link(); }
  std::string Created(const std::string& id) const {
    return text::TagOK() + "Artikel '" + shop.Find(id)->name + "' in PROFFIX erstellt. \n";
  }
  std::size_t PageReads(const std::string& id) const {
    return shop.RequestsTo(shop.Find(id)->Link()).size();
  }
  std::size_t PostedDocuments() const {
    std::size_t n = 0;
    for (const auto& r : erp.Recorded())
      n += r.method == "POST" && r.path.ends_with("/AUF/Dokument");
    return n;
  }
  std::vector<std::string> ErpArticleRequests() const {
    std::vector<std::string> out;
    for (const auto& line : ErpTrace()) {
      if (line.find("/LAG/Artikel") != std::string::npos) out.push_back(line);
    }
    return out;
  }
  // The output up to the retry question (which the prompt draws with its own sequences).
  std::string UntilQuestion() const {
    const std::string all = out.str();
    const auto question = all.find(kTryAgain);
    if (question == std::string::npos) return all;
    return all.substr(0, all.rfind('\n', question) + 1);
  }
};

TEST_F(VerifiedWritesTest, WrongShopPasswordEndsEveryWorkflowBeforeAnythingIsWritten) {
  shop.SetAccount(sim::FakeShop::kDemoUser, "ein-anderes-passwort");
  const struct {
    const char* name;
    std::function<void()> run;
  } cases[] = {
      {"import from the selection",
       [&] { CreateArticleSuggestions(shop.BaseUrl(), {Pick("1012345")}); }},
      {"import from the cart", [&] { CreateArticleShoppingCart(shop.BaseUrl()); }},
      {"document from the selection",
       [&] { CreateDocumentSuggestions(shop.BaseUrl(), {Pick("1012345")}, "AB", 1, false); }},
      {"document from the cart",
       [&] { CreateDocumentShoppingCart(shop.BaseUrl(), "AB", 1, true); }},
      {"CSV export", [&] { csvexport::WriteCsv({Pick("1012345")}, shop.BaseUrl()); }},
  };
  for (const auto& c : cases) {
    out.str("");
    c.run();
    EXPECT_EQ(out.str(), text::TagX() +
                             "Der Benutzer 'demo@orvandel.ch' konnte nicht in Alltron eingeloggt "
                             "werden: Der Shop zeigt wieder das Anmeldeformular; Benutzername "
                             "oder Passwort stimmen wohl nicht.\n")
        << c.name;
  }
  EXPECT_TRUE(erp.Recorded().empty());
  for (const auto& r : shop.Requests()) {
    EXPECT_TRUE(r.path == "/anmelden" || r.path == "/action/account/login") << r.path;
  }
  EXPECT_FALSE(std::filesystem::exists("export-alltron-artikel.csv"));
}

TEST_F(VerifiedWritesTest, PagesThatChangedAreNamedAndNotWrittenTheOthersAre) {
  shop.SetPageVariant("1012346", sim::PageVariant::kNoPrice);
  shop.SetPageVariant("1012347", sim::PageVariant::kExtraWrapper);
  shop.SetPageVariant("1020101", sim::PageVariant::kExtraFact);
  shop.SetPageVariant("1030201", sim::PageVariant::kRenamedClass);
  Keys("\r");  // Enter: back to the menu
  CreateArticleSuggestions(shop.BaseUrl(), {Pick("1012345"), Pick("1012346"), Pick("1012347"),
                                            Pick("1020101"), Pick("1030201")});
  const std::string changed = " Die Seiten des Shops haben sich vielleicht geändert.\n";
  const std::string all = UntilQuestion();
  // The red lines follow the progress lines, in the order the pages ended.
  for (const std::string& line : {
           text::TagX() + "Artikel 1012346 (" + Link("1012346") +
               ") wird nicht übernommen: Einkaufspreis fehlt." + changed,
           text::TagX() + "Kein Artikel von " + Link("1012347") +
               ": keine Artikelnummer gefunden." + changed,
           text::TagX() + "Artikel 1030201 (" + Link("1030201") +
               ") wird nicht übernommen: Einkaufspreis fehlt." + changed,
       }) {
    EXPECT_NE(all.find(line), std::string::npos) << line << "\nin:\n" << all;
    EXPECT_LT(all.find(line), all.find(kErpLogin)) << line;
  }
  // One more fact in front of the weight: the weight is still read by its row's label, and
  // the article is written whole. The two articles are written in the order their pages ended.
  const std::string both = Created("1012345") + Created("1020101");
  const std::string both_reversed = Created("1020101") + Created("1012345");
  const std::string tail = kErpLogout + Summary(2, 0, 0);
  EXPECT_TRUE(all.find(kErpLogin + Fetched(2) + both + tail) != std::string::npos ||
              all.find(kErpLogin + Fetched(2) + both_reversed + tail) != std::string::npos)
      << all;
  // Under the summary one line per failure, in the order they happened.
  const std::string below = all.substr(all.find(Summary(2, 0, 0)) + Summary(2, 0, 0).size());
  EXPECT_EQ(below.size(), (text::TagX() + "1012346: Einkaufspreis fehlt\n").size() +
                              (text::TagX() + "1012347: keine Artikelnummer gefunden\n").size() +
                              (text::TagX() + "1030201: Einkaufspreis fehlt\n").size())
      << below;
  for (const std::string& line : {std::string("1012346: Einkaufspreis fehlt\n"),
                                  std::string("1012347: keine Artikelnummer gefunden\n"),
                                  std::string("1030201: Einkaufspreis fehlt\n")}) {
    EXPECT_NE(below.find(text::TagX() + line), std::string::npos) << line << below;
  }
  // Only the complete articles reached the ERP, the one with the extra fact with its weight.
  EXPECT_TRUE(erp.Article(" 1012345"));  // the number as the page gives it
  ASSERT_TRUE(erp.Article(" 1020101"));
  EXPECT_NE(erp.Article(" 1020101")->find("\"Gewicht\":" + shop.Find("1020101")->weight_kg),
            std::string::npos)
      << *erp.Article(" 1020101");
  for (const char* nr : {"1012346", "1012347", "1030201"})
    EXPECT_FALSE(erp.Article(std::string(" ") + nr));
  EXPECT_NE(out.str().find(kTryAgain), std::string::npos);
  EXPECT_EQ(PageReads("1012346"), 1u);  // Enter: nothing was read again
}

// An existence check without an answer counts as "does not exist": the article is sent as
// new, the ERP refuses it when it holds the number (the stored article stays as it was) and
// creates it when it does not.
TEST_F(VerifiedWritesTest, AnUnansweredCheckSendsTheArticleAsNewAndTheErpRefusesADouble) {
  erp.PutArticle(R"({"ArtikelNr":" 1012345","Bezeichnung1":"alt"})");
  const std::string stored = *erp.Article(" 1012345");
  const std::string refused =
      "Status: 409, Type: ALREADY_EXISTS, Message: Der Artikel ' 1012345' existiert bereits., "
      "Fields: [ArtikelNr]";
  const struct {
    const char* id;
    std::string line;
    std::string summary;
  } cases[] = {
      {"1012345",
       text::TagX() + "Fehler beim Erstellen des Artikels '" + shop.Find("1012345")->name +
           "' in PROFFIX: " + refused + " \n",
       Summary(0, 0, 1) + text::TagX() + "1012345: Fehler beim Erstellen in PROFFIX: " + refused +
           "\n"},
      {"1012346", Created("1012346"), Summary(1, 0, 0)},
  };
  for (const auto& c : cases) {
    out.str("");
    erp.ClearRecorded();
    erp.ForceStatus(500, 1, R"({"Type":"ERROR","Message":"Kaputt","Fields":[]})",
                    "application/json", std::string("LAG/Artikel/%20") + c.id);
    CreateArticleSuggestions(shop.BaseUrl(), {Pick(c.id)});
    EXPECT_EQ(UntilQuestion(), LoginLine() + ProgressLine(c.id) + kErpLogin + Fetched(1) + c.line +
                                   kErpLogout + c.summary)
        << c.id;
    EXPECT_EQ(ErpArticleRequests(),
              (std::vector<std::string>{std::string("GET /pxapi/v2/LAG/Artikel/%20") + c.id,
                                        "POST /pxapi/v2/LAG/Artikel"}))
        << c.id;
  }
  EXPECT_EQ(*erp.Article(" 1012345"), stored);
  EXPECT_TRUE(erp.Article(" 1012346"));
}

TEST_F(VerifiedWritesTest, TheCsvExportNamesAPageThatGaveNoArticleAndWritesTheOthers) {
  shop.SetFault(shop.Find("1012346")->Link(), {.status = 404});
  csvexport::WriteCsv({Pick("1012345"), Pick("1012346")}, shop.BaseUrl());
  EXPECT_EQ(out.str(), LoginLine() + ProgressLine("1012345") + ProgressLine("1012346") +
                           text::TagX() + "Kein Artikel von " + Link("1012346") +
                           ": Status 404.\n" + LogoutLine() +
                           text::Colorize(32,
                                          "1 Artikel erfolgreich in CSV "
                                          "'export-alltron-artikel.csv' geschrieben.") +
                           ".\n");
}

TEST_F(VerifiedWritesTest, APageThatAnswers503OnceIsImportedOnTheSecondTryWithoutAWord) {
  shop.SetFault(shop.Find("1012345")->Link(), {.status = 503, .times = 1});
  CreateArticleSuggestions(shop.BaseUrl(), {Pick("1012345")});
  EXPECT_EQ(out.str(), LoginLine() + ProgressLine("1012345") + kErpLogin + Fetched(1) +
                           Created("1012345") + kErpLogout + Summary(1, 0, 0));
  EXPECT_EQ(PageReads("1012345"), 2u);
}

TEST_F(VerifiedWritesTest, AFailedPageIsReadAndWrittenAgainOnYesOnly) {
  // Each answer with its own two articles: the one that fails and one that is written.
  const struct {
    const char* answer;
    const char* failing;
    const char* good;
    bool again;
  } cases[] = {{"y\r", "1012345", "1012346", true},
               {"n\r", "1012347", "1012348", false},
               {"\r", "1012349", "1012350", false},
               {"\x03", "1012351", "1012352", false},
               {"", "1012353", "1012354", false}};
  for (const auto& c : cases) {
    out.str("");
    // Every try of the first read fails; the fault has worn off when the user answers.
    shop.SetFault(shop.Find(c.failing)->Link(), {.status = 503, .times = 3});
    Keys(c.answer);
    CreateArticleSuggestions(shop.BaseUrl(), {Pick(c.failing), Pick(c.good)});
    const std::string first = LoginLine() + ProgressLine(c.failing) + ProgressLine(c.good) +
                              text::TagX() + "Kein Artikel von " + Link(c.failing) +
                              ": Status 503.\n" + kErpLogin + Fetched(1) + Created(c.good) +
                              kErpLogout + Summary(1, 0, 0) + text::TagX() + c.failing +
                              ": Status 503\n";
    EXPECT_EQ(UntilQuestion(), first) << c.failing;
    const std::string all = out.str();
    const std::string again = ProgressLine(c.failing) + kErpLogin + Fetched(1) +
                              Created(c.failing) + kErpLogout + Summary(1, 0, 0);
    EXPECT_EQ(all.find(again, first.size()) != std::string::npos, c.again) << all;
    EXPECT_EQ(PageReads(c.failing), c.again ? 4u : 3u) << c.failing;
    EXPECT_EQ(PageReads(c.good), 1u) << c.failing;  // only the failed one again
    EXPECT_EQ(erp.Article(std::string(" ") + c.failing).has_value(), c.again) << c.failing;
    EXPECT_TRUE(erp.Article(std::string(" ") + c.good)) << c.failing;
  }
}

TEST_F(VerifiedWritesTest, ADocumentPostThatGotNoAnswerIsNotSentAgainAndIsNamed) {
  erp.DropAfterDoing("AUF/Dokument", 1);
  CreateDocumentSuggestions(shop.BaseUrl(), {Pick("1012345")}, "AB", 1, false);
  const std::string all = out.str();
  EXPECT_NE(all.find("Das Dokument wird in PROFFIX erstellt...\n" + text::TagX() +
                     "Fehler beim Erstellen des Dokuments in PROFFIX: "),
            std::string::npos)
      << all;
  EXPECT_TRUE(all.ends_with(text::TagX() +
                            "PROFFIX hat nicht geantwortet: Das Dokument vom Typ 'AB' für die "
                            "Adresse 1 wurde vielleicht erstellt, vielleicht nicht. Bitte in "
                            "PROFFIX nachsehen, bevor Sie es noch einmal erstellen.\n"))
      << all;
  EXPECT_EQ(PostedDocuments(), 1u);
  EXPECT_EQ(erp.Documents().size(), 1u);
}

TEST_F(VerifiedWritesTest, AnArticleWriteThatGotNoAnswerIsNamedAsMaybeAndTriedAgainSafely) {
  // The ERP carries out the create and drops its answer: the line says it may have happened,
  // the summary counts it apart from the failures, and the retry it offers finds the article
  // in the ERP and updates it instead of making a second one.
  erp.DropAfterDoing("LAG/Artikel", 1);
  Keys("y\r");
  CreateArticleSuggestions(shop.BaseUrl(), {Pick("1012345")});
  const std::string name = shop.Find("1012345")->name;
  const std::string all = out.str();
  const std::string error_start =
      text::TagX() + "Fehler beim Erstellen des Artikels '" + name + "' in PROFFIX: ";
  const auto at = all.find(error_start);
  ASSERT_NE(at, std::string::npos) << all;
  const auto from = at + error_start.size();
  const std::string reason = all.substr(from, all.find(" \n", from) - from);
  EXPECT_TRUE(reason.starts_with("POST " + erp.ApiUrl("LAG/Artikel") + ": ")) << reason;
  const std::string first =
      LoginLine() + ProgressLine("1012345") + kErpLogin + Fetched(1) + text::TagX() +
      "Fehler beim Erstellen des Artikels '" + name + "' in PROFFIX: " + reason + " \n" +
      text::TagX() + "PROFFIX hat nicht geantwortet: Der Artikel '" + name +
      "' wurde vielleicht erstellt, vielleicht nicht. Bitte in PROFFIX nachsehen, bevor Sie ihn "
      "noch einmal importieren.\n" +
      kErpLogout + "\n\n\n" + text::Colorize(32, "0 Artikel erstellt") + ", " +
      text::Colorize(33, "0 Artikel aktualisiert") + ", " +
      text::Colorize(31, "0 Artikel fehlgeschlagen") + " und " +
      text::Colorize(31, "1 Artikel vielleicht geschrieben") + ".\n" + text::TagX() +
      "1012345: vielleicht erstellt (PROFFIX hat nicht geantwortet: " + reason + ")\n";
  EXPECT_EQ(UntilQuestion(), first);
  const std::string again = ProgressLine("1012345") + kErpLogin + Fetched(1) + text::TagOK() +
                            "Artikel '" + name + "' in PROFFIX aktualisiert. \n" + kErpLogout +
                            Summary(0, 1, 0);
  EXPECT_TRUE(all.ends_with(again)) << all;
  EXPECT_EQ(ErpArticleRequests(),
            (std::vector<std::string>{
                "GET /pxapi/v2/LAG/Artikel/%201012345", "POST /pxapi/v2/LAG/Artikel",
                "GET /pxapi/v2/LAG/Artikel/%201012345", "PUT /pxapi/v2/LAG/Artikel/%201012345"}));
  EXPECT_TRUE(erp.Article(" 1012345"));
}

TEST_F(VerifiedWritesTest, ADocumentPostAfterTheErpDroppedTheKeptConnectionArrivesOnce) {
  // Every answer is followed by closing its connection unannounced, so each request finds
  // the connection it would keep closed right before it.
  erp.CloseAfterEachAnswer(true);
  CreateDocumentSuggestions(shop.BaseUrl(), {Pick("1012345")}, "AB", 1, false);
  EXPECT_TRUE(out.str().ends_with(text::TagOK() + "Das Dokument 'AB 1001' wurde erfolgreich "
                                                  "erstellt.\n"))
      << out.str();
  EXPECT_EQ(PostedDocuments(), 1u);
  EXPECT_EQ(erp.Documents().size(), 1u);
  EXPECT_TRUE(erp.Article(" 1012345"));  // the number as the page gives it
}

}  // namespace
}  // namespace orvandel::workflows

namespace orvandel::workflows {
namespace {

class ChangedPageImportTest : public testsupport::WorkflowTest,
                              public ::testing::WithParamInterface<sim::FakeErp::PutLeftOut> {};

// The menu's import of an article the ERP holds out of date, from pages of a shop that
// changed: what was read right is written, a field its page did not show stays as the ERP
// holds it (whichever way the ERP's PUT treats the members a body leaves out: the test runs
// both ways) and gets a red line, an article that cannot be trusted is not written; the
// article a page shows is the one imported, as the menu always did.
TEST_P(ChangedPageImportTest, WritesOnlyWhatWasReadRight) {
  erp.SetPutLeftOut(GetParam());
  const std::string name = "Lenovo ThinkPad E16 Gen 1, AMD Ryzen 5 7530U, 16 GB, 512 GB SSD";
  CreateArticleSuggestions(shop.BaseUrl(), {Pick("1012346")});
  auto old = nlohmann::json::parse(*erp.Article(" 1012346"));
  old["Bezeichnung1"] = "alt";
  old["Bezeichnung2"] = "alte Zeile,";
  old["Bezeichnung3"] = "zweite,";
  old["Verkaufspreis1"] = 1;
  old["Einkaufspreis"] = 2;
  old["Gewicht"] = 9.5;
  const std::string held = old.dump();
  const std::string link = shop.BaseUrl() + shop.Find("1012346")->Link();
  const std::string login = LoginLine() + ProgressLine("1012346");
  const std::string erp_login = text::TagLogin() + "Angemeldet an PROFFIX REST-API \n";
  const std::string erp_logout = text::TagLogout() + "Abgemeldet von der PROFFIX REST-API \n";
  const std::string fetched = text::TagOK() + "1 Artikel abgerufen. Importiere in PROFFIX...\n";
  const std::string updated = text::TagOK() + "Artikel '" + name + "' in PROFFIX aktualisiert. \n";
  const std::string summary = "\n\n\n" + text::Colorize(32, "0 Artikel erstellt") + ", " +
                              text::Colorize(33, "1 Artikel aktualisiert") + " und " +
                              text::Colorize(31, "0 Artikel fehlgeschlagen") + ".\n";
  const std::string none = "\n\n\n" + text::Colorize(32, "0 Artikel erstellt") + ", " +
                           text::Colorize(33, "0 Artikel aktualisiert") + " und " +
                           text::Colorize(31, "0 Artikel fehlgeschlagen") + ".\n";
  const std::string changed = " Die Seiten des Shops haben sich vielleicht geändert.\n";
  // With no article to write the menu sends the ERP nothing, so there is no session to end.
  const std::string no_session =
      text::TagX() + "Fehler beim Abmelden an der PROFFIX REST-API <nil> \n";
  const std::string line2 =
      "16\" Notebook für KMU,AMD Ryzen 5,16 GB RAM,512 GB SSD,Windows 11 Pro,Ziffernblock,";
  struct Held {
    std::string name, line2, line3, uvp, price, weight;
  };
  const Held unchanged{"alt", "alte Zeile,", "zweite,", "1", "2", "9.5"};
  const struct {
    const char* what;
    sim::PageVariant variant;
    std::string printed;
    Held after;
  } cases[] = {
      {"a row added in front of the weight",
       sim::PageVariant::kExtraFact,
       login + erp_login + fetched + updated + erp_logout + summary,
       {name, line2, "Fingerabdruckleser,", "999", "779", "1.77"}},
      {"the weight row removed",
       sim::PageVariant::kRowRemoved,
       login + erp_login + fetched + updated + text::TagX() + "Artikel '" + name +
           "': Gewicht nicht gelesen (an seiner Stelle steht 'Kategorie'); in PROFFIX nicht "
           "geändert." +
           changed + erp_logout + summary,
       {name, line2, "Fingerabdruckleser,", "999", "779", "9.5"}},
      {"the weight's label renamed",
       sim::PageVariant::kLabelRenamed,
       login + erp_login + fetched + updated + text::TagX() + "Artikel '" + name +
           "': Gewicht nicht gelesen (an seiner Stelle steht 'Versandgewicht'); in PROFFIX "
           "nicht geändert." +
           changed + erp_logout + summary,
       {name, line2, "Fingerabdruckleser,", "999", "779", "9.5"}},
      {"the description's element renamed",
       sim::PageVariant::kDescRenamed,
       login + erp_login + fetched + updated + text::TagX() + "Artikel '" + name +
           "': Kurzbeschreibung nicht gelesen (nicht auf der Seite); in PROFFIX nicht "
           "geändert." +
           changed + erp_logout + summary,
       {name, "alte Zeile,", "zweite,", "999", "779", "1.77"}},
      {"the description's element empty",
       sim::PageVariant::kDescEmpty,
       login + erp_login + fetched + updated + erp_logout + summary,
       {name, ",", "", "999", "779", "1.77"}},
      {"the price's element renamed", sim::PageVariant::kRenamedClass,
       login + text::TagX() + "Artikel 1012346 (" + link +
           ") wird nicht übernommen: Einkaufspreis fehlt." + changed + erp_login + text::TagOK() +
           "0 Artikel abgerufen. Importiere in PROFFIX...\n" + no_session + none + text::TagX() +
           "1012346: Einkaufspreis fehlt\n",
       unchanged},
      {"the price in words", sim::PageVariant::kPriceInWords,
       login + text::TagX() + "Artikel 1012346 (" + link +
           ") wird nicht übernommen: Einkaufspreis ist keine Dezimalzahl ('auf Anfrage').\n" +
           erp_login + text::TagOK() + "0 Artikel abgerufen. Importiere in PROFFIX...\n" +
           no_session + none + text::TagX() +
           "1012346: Einkaufspreis ist keine Dezimalzahl ('auf Anfrage')\n",
       unchanged},
      // The menu imports the article its page shows: the successor is created, the article
      // asked for stays.
      {"another article's page", sim::PageVariant::kOtherArticle,
       login + erp_login + fetched + text::TagOK() +
           "Artikel 'HP EliteBook 840 G10, Intel Core i5-1335U, 16 GB, 512 GB SSD' in PROFFIX "
           "erstellt. \n" +
           erp_logout + "\n\n\n" + text::Colorize(32, "1 Artikel erstellt") + ", " +
           text::Colorize(33, "0 Artikel aktualisiert") + " und " +
           text::Colorize(31, "0 Artikel fehlgeschlagen") + ".\n",
       unchanged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    erp.PutArticle(held);
    shop.SetPageVariant("1012346", c.variant);
    shop.ClearRequests();
    out.str("");
    Keys("\r");  // Enter at the question to try the failed ones again: no
    CreateArticleSuggestions(shop.BaseUrl(), {Pick("1012346")});
    const std::string all = out.str();
    EXPECT_EQ(all.substr(0, std::min(all.size(), c.printed.size())), c.printed);
    const auto stored = nlohmann::json::parse(*erp.Article(" 1012346"));
    const auto text_of = [&](const char* member) {
      return stored.contains(member) && stored[member].is_string()
                 ? stored[member].get<std::string>()
                 : std::string();
    };
    const auto number = [&](const char* member) {
      return stored.contains(member) && stored[member].is_number()
                 ? fmt::format("{}", stored[member].get<double>())
                 : "";
    };
    EXPECT_EQ(text_of("Bezeichnung1"), c.after.name);
    EXPECT_EQ(text_of("Bezeichnung2"), c.after.line2);
    EXPECT_EQ(text_of("Bezeichnung3"), c.after.line3);
    EXPECT_EQ(number("Verkaufspreis1"), c.after.uvp);
    EXPECT_EQ(number("Einkaufspreis"), c.after.price);
    EXPECT_EQ(number("Gewicht"), c.after.weight);
  }
  EXPECT_TRUE(erp.Article(" 1012347"));
}

INSTANTIATE_TEST_SUITE_P(PutLeftOut, ChangedPageImportTest,
                         ::testing::Values(sim::FakeErp::PutLeftOut::kKeep,
                                           sim::FakeErp::PutLeftOut::kReset));

}  // namespace
}  // namespace orvandel::workflows
