// The fake ERP's own contract, which the workflow and end-to-end tests rely on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

#include "erprest/client.h"
#include "net/http.h"
#include "tests/erprest/erp_fixture.h"

namespace orvandel::erprest {
namespace {

using testsupport::ErpFixture;

// Drives the fake ERP over real HTTP and compares three things: the answer the client gets, its
// error text, and the records the fake holds afterwards. The fixture gives each test its own
// server and a forgotten session, so records written in one test are gone in the next. MakeClient
// sends nothing; the first call that needs a session logs in. Most tests walk a table whose rows
// share one server, so an earlier row can change what a later one meets. Exact texts are compared
// because the workflow tests depend on them.
class FakeErpContract : public ErpFixture {};

// The rows run in table order on one server: AB/12 has to be created before the row that repeats
// it, the updates that address it and the document that names it as its article.
TEST_F(FakeErpContract, ArticlesAndDocumentsAreWrittenWithLocationsAndErrorBodies) {
  Client client = MakeClient({"LAG", "AUF"});
  struct Step {
    const char* method;
    const char* endpoint;
    const char* body;
    // The status is checked apart from the error text, as a refused call still hands back the
    // ERP's answer next to the error.
    int status;
    const char* error;  // "<nil>" for none
    // What ConvertLocationToID makes of the answer: the last path segment, still escaped, so AB/12
    // gives "AB%2F12". Answers without a Location header give ".".
    const char* location_id;
  };
  // Of the four document rows two are accepted and become 1001 and 1002. The refused ones must
  // store nothing, which the document count after the loop checks.
  const Step steps[] = {
      {"POST", "LAG/Artikel", R"({"ArtikelNr":"AB/12","Bezeichnung1":"Neu"})", 201, "<nil>",
       "AB%2F12"},
      {"POST", "LAG/Artikel", R"({"ArtikelNr":"AB/12","Bezeichnung1":"Doppelt"})", 409,
       "Status: 409, Type: ALREADY_EXISTS, Message: Der Artikel 'AB/12' existiert bereits., "
       "Fields: [ArtikelNr]",
       "."},
      {"POST", "LAG/Artikel", R"({"ArtikelNr":"X","Verkaufspreis1":"teuer"})", 422,
       "Status: 422, Type: VALIDATION, Message: Ein oder mehrere Felder sind ungültig., Fields: "
       "[Bezeichnung1 Verkaufspreis1]",
       "."},
      {"POST", "LAG/Artikel", "kein JSON", 400, nullptr, "."},
      {"PUT", "LAG/Artikel/AB%2F12", R"({"ArtikelNr":"AB/12","Bezeichnung1":"Geändert"})", 204,
       "<nil>", "."},
      {"PUT", "LAG/Artikel/FEHLT", R"({"Bezeichnung1":"x"})", 404,
       "Status: 404, Type: NOT_FOUND, Message: Der Artikel 'FEHLT' wurde nicht gefunden.", "."},
      // Members the ERP does not know are refused by name, on create and on update alike.
      {"POST", "LAG/Artikel",
       R"({"ArtikelNr":"N-1","Bezeichnung1":"x","Preis":"1.00","Waehrung":{"Code":"CHF"}})", 422,
       "Status: 422, Type: VALIDATION, Message: Ein oder mehrere Felder sind ungültig., Fields: "
       "[Preis Waehrung.Code]",
       "."},
      {"PUT", "LAG/Artikel/AB%2F12", R"({"Bezeichnung1":"x","bezeichnung6":"y"})", 422,
       "Status: 422, Type: VALIDATION, Message: Ein oder mehrere Felder sind ungültig., Fields: "
       "[bezeichnung6]",
       "."},
      {"POST", "AUF/Dokument",
       R"({"Adresse":{"AdressNr":4},"Datum":"2024-03-01 09:05:00","Dokumenttyp":{"DokumenttypNr":"OF"},"Kondition":{"KonditionNr":1},"Lieferart":{"LieferartNr":"POST"},"Positionen":[{"PositionNr":10,"Artikel":{"ArtikelNr":"AB/12"},"Menge":1,"Positionstyp":1,"Rechnen":true}]})",
       201, "<nil>", "1001"},
      {"POST", "AUF/Dokument",
       R"({"Adresse":{"AdressNr":4},"Dokumenttyp":{"DokumenttypNr":"RE"},"Kondition":{"KonditionNr":2},"Lieferart":{"LieferartNr":"KURIER"},"Positionen":[{"PositionNr":10,"Artikel":{},"Menge":2,"Positionstyp":2,"Bezeichnung1":"Frei"}]})",
       201, "<nil>", "1002"},
      {"POST", "AUF/Dokument",
       R"({"Adresse":{},"Dokumenttyp":{"DokumenttypNr":"XX"},"Kondition":{},"Lieferart":{},"Positionen":[{"Artikel":{"ArtikelNr":"FEHLT"},"Positionstyp":1}]})",
       422,
       "Status: 422, Type: VALIDATION, Message: Ein oder mehrere Felder sind ungültig., Fields: "
       "[Adresse Dokumenttyp Kondition Lieferart Positionen[0].Artikel]",
       "."},
      // Conditions and delivery methods must exist; positions are articles (1) or free (2),
      // a free one with a text and a quantity; unknown members are refused at every level.
      {"POST", "AUF/Dokument",
       R"({"Adresse":{"AdressNr":4,"Land":"CH"},"Dokumenttyp":{"DokumenttypNr":"OF"},"Kondition":{"KonditionNr":99},"Lieferart":{"LieferartNr":"BAHN"},"Waehrung":{},"Positionen":[{"Positionstyp":3},{"Positionstyp":2,"Artikel":{}},{"Positionstyp":2,"Bezeichnung1":"x","Menge":1,"Rabatt":5}]})",
       422,
       "Status: 422, Type: VALIDATION, Message: Ein oder mehrere Felder sind ungültig., Fields: "
       "[Waehrung Adresse.Land Kondition Lieferart Positionen[0].Positionstyp "
       "Positionen[1].Bezeichnung1 Positionen[1].Menge Positionen[2].Rabatt]",
       "."},
  };
  for (const auto& s : steps) {
    // The copy into a std::string makes the comparison with "POST" compare text; two char pointers
    // would compare addresses.
    const std::string m = s.method;
    auto [answer, err] = m == "POST" ? client.Post(s.endpoint, Body::FromJson(s.body))
                                     : client.Put(s.endpoint, Body::FromJson(s.body));
    EXPECT_EQ(answer.status, s.status) << s.endpoint << " " << s.body;
    // A null error skips the text check. The row whose body is not JSON uses this and pins only
    // the status and the missing location.
    if (s.error) {
      EXPECT_EQ(err.Text(), s.error) << s.body;
    }
    // Checked for refused rows and updates too, so a Location header on anything but a successful
    // create would show up here.
    EXPECT_EQ(ConvertLocationToID(answer.headers), s.location_id) << s.body;
  }
  // The later, refused update of AB/12 carried "x" as Bezeichnung1. Finding "Geändert" therefore
  // also shows that a refused update leaves the stored text alone.
  EXPECT_THAT(*fake.Article("AB/12"), ::testing::HasSubstr("Geändert"));
  // Counts the stored documents directly in the fake, independent of what the client was told.
  ASSERT_EQ(fake.Documents().size(), 2u);
  // A read answers the document as the ERP keeps it: its number, the address and type with
  // their members, the position with its text and numbers, the server's own members.
  auto [doc, err] = client.Get("AUF/Dokument/1002");
  EXPECT_FALSE(err);
  // ordered_json keeps the members in the order they were received, so dump() can be compared with
  // a literal. The plain json type would sort them by name.
  auto kept = nlohmann::ordered_json::parse(doc.body);
  // These stamps follow the clock, so only their length is checked: "2024-03-01 09:05:00" has 19
  // characters. They are then removed, as no literal could match them.
  for (const char* stamp : {"ErstelltAm", "GeaendertAm"}) {
    EXPECT_EQ(kept.at(stamp).get<std::string>().size(), 19u) << stamp;
    kept.erase(stamp);
  }
  // The request for 1002 sent no Datum, so the server's own value is spliced into the expected
  // text. The rest shows the filling in: the empty Artikel becomes null, PreisFW 0 and Rechnen
  // false are added, and address 4 is answered with its whole record, while Kondition and
  // Lieferart keep only their numbers.
  EXPECT_EQ(
      kept.dump(),
      R"({"DokumentNr":1002,"Dokumenttyp":{"DokumenttypNr":"RE","Bezeichnung":"Rechnung"},)"
      R"("Adresse":{"AdressNr":4,"Name":"Keller","Vorname":"Anna","Strasse":"Hauptstrasse 45",)"
      R"("PLZ":"4051","Ort":"Basel","Land":"CH","EMail":"anna.keller@example.ch"},)"
      R"("Datum":")" +
          kept.at("Datum").get<std::string>() +
          R"(","Kondition":{"KonditionNr":2},"Lieferart":{"LieferartNr":"KURIER"},)"
          R"("Positionen":[{"PositionNr":10,"Positionstyp":2,"Artikel":null,"Bezeichnung1":"Frei",)"
          R"("Menge":2,"PreisFW":0,"Rechnen":false}],"ErstelltVon":"Demo","GeaendertVon":"Demo"})");
}

// What a read answers is what the ERP keeps, not the bytes written: prices and the weight as
// numbers, each reference with its master record's members, the server's own members. And it
// refuses what the ERP refuses.
TEST_F(FakeErpContract, ReadsAnswerWhatTheErpKeepsAndItRefusesWhatTheErpRefuses) {
  // Both modules are needed: without AUF the document rows further down would be answered with 403
  // before their bodies were judged.
  Client client = MakeClient({"LAG", "AUF"});
  // Prices and weight are sent as text, and the currency with blank and zero members. The read
  // must answer numbers and the currency's own master record, not these blanks.
  const std::string article =
      R"({"ArtikelNr":"K-1","Bezeichnung1":"Kabel","Verkaufspreis1":"19.50","Steuercode1":{"SteuercodeNr":"101"},)"
      R"("Gewicht":"0.25","EinheitLager":{"EinheitNr":"STK"},"EinheitRechnung":{"EinheitNr":"STK"},)"
      R"("Einkaufspreis":"12","Waehrung":{"WaehrungNr":"CHF","Bezeichnung":"","Kurs":0,"Verhaeltnis":0,)"
      R"("Rundung":0,"ErstelltAm":"","ErstelltVon":"","GeaendertAm":"","GeaendertVon":""},)"
      R"("Ertragskonto":{"KontoNr":"7000"},"Steuercode":{"SteuercodeNr":"101"},"KeinBestand":true})";
  ASSERT_EQ(client.Post("LAG/Artikel", Body::FromJson(article)).value.status, 201);
  auto [read, err] = client.Get("LAG/Artikel/K-1");
  ASSERT_FALSE(err) << err.Text();
  auto kept = nlohmann::ordered_json::parse(read.body);
  EXPECT_EQ(kept.at("ErstelltVon"), "Demo");
  // Nothing has changed the article since its creation, so both stamps must be the same.
  EXPECT_EQ(kept.at("ErstelltAm"), kept.at("GeaendertAm"));
  // Only the article's own stamps are erased. Those inside the references stay, because the master
  // records carry fixed ones that can be compared literally.
  for (const char* stamp : {"ErstelltAm", "ErstelltVon", "GeaendertAm", "GeaendertVon"}) {
    kept.erase(stamp);
  }
  const std::string stamps =
      R"("ErstelltAm":"2019-01-07 08:00:00","ErstelltVon":"ADMIN","GeaendertAm":"2024-11-18 16:42:10","GeaendertVon":"ADMIN")";
  const std::string unit =
      R"({"EinheitNr":"STK","Bezeichnung":"Stück","Abkuerzung":"Stk.",)" + stamps + "}";
  // Used twice in the expected text, for Steuercode1 and for Steuercode, since both refer to code
  // 101.
  const std::string tax =
      R"({"SteuercodeNr":"101","Bezeichnung":"MWST Normalsatz","Satz":8.1,)" + stamps + "}";
  // dump() writes an integer as 12 and a floating value as 1.0, so the text pins the kind of each
  // number as well: "19.50" comes back as 19.5, "12" as 12, Kurs as 1.0. Text members that were
  // not sent come back as null.
  EXPECT_EQ(
      kept.dump(),
      R"({"ArtikelNr":"K-1","Bezeichnung1":"Kabel","Bezeichnung2":null,"Bezeichnung3":null,)"
      R"("Bezeichnung4":null,"Bezeichnung5":null,"Verkaufspreis1":19.5,"Steuercode1":)" +
          tax + R"(,"Gewicht":0.25,"ExterneNotizen":null,"EinheitLager":)" + unit +
          R"(,"EinheitRechnung":)" + unit +
          R"(,"Einkaufspreis":12,"Waehrung":{"WaehrungNr":"CHF","Bezeichnung":"Schweizer Franken","Kurs":1.0,"Verhaeltnis":1,"Rundung":5,)" +
          stamps + R"(},"Ertragskonto":{"KontoNr":"7000","Bezeichnung":"Handelserlöse",)" + stamps +
          R"(},"Steuercode":)" + tax + R"(,"KeinBestand":true})");
  // Fields picks members, a reference whole.
  EXPECT_EQ(
      client.Get("LAG/Artikel/K-1", {{"Fields", {"Verkaufspreis1,Waehrung"}}}).value.body,
      R"({"Verkaufspreis1":19.5,"Waehrung":{"WaehrungNr":"CHF","Bezeichnung":"Schweizer Franken","Kurs":1.0,"Verhaeltnis":1,"Rundung":5,)" +
          stamps + "}}");

  // An update may leave Bezeichnung1 out but not empty it: the first row is refused for the empty
  // text, while the third omits the member and is refused only for its three bad values. A number
  // in the body that differs from the one in the path is refused too.
  const struct {
    const char* method;
    const char* endpoint;
    const char* body;
    const char* error;
  } refused[] = {
      {"PUT", "LAG/Artikel/K-1", R"({"ArtikelNr":"K-1","Bezeichnung1":""})",
       "Status: 422, Type: VALIDATION, Message: Ein oder mehrere Felder sind ungültig., Fields: "
       "[Bezeichnung1]"},
      {"PUT", "LAG/Artikel/K-1", R"({"ArtikelNr":"K-2","Bezeichnung1":"Kabel"})",
       "Status: 422, Type: VALIDATION, Message: Ein oder mehrere Felder sind ungültig., Fields: "
       "[ArtikelNr]"},
      {"PUT", "LAG/Artikel/K-1",
       R"({"Waehrung":{"WaehrungNr":"XYZ"},"Ertragskonto":{"KontoNr":"9999"},"Gewicht":"schwer"})",
       "Status: 422, Type: VALIDATION, Message: Ein oder mehrere Felder sind ungültig., Fields: "
       "[Gewicht Waehrung.WaehrungNr Ertragskonto.KontoNr]"},
      {"POST", "AUF/Dokument",
       R"({"Adresse":{"AdressNr":4},"Dokumenttyp":{"DokumenttypNr":"OF"},"Kondition":{"KonditionNr":1},"Lieferart":{"LieferartNr":"POST"}})",
       "Status: 422, Type: VALIDATION, Message: Ein oder mehrere Felder sind ungültig., Fields: "
       "[Positionen]"},
      {"POST", "AUF/Dokument",
       R"({"Adresse":{"AdressNr":4},"Dokumenttyp":{"DokumenttypNr":"OF"},"Kondition":{"KonditionNr":1},"Lieferart":{"LieferartNr":"POST"},"Positionen":[]})",
       "Status: 422, Type: VALIDATION, Message: Ein oder mehrere Felder sind ungültig., Fields: "
       "[Positionen]"},
  };
  // A copy of the stored text from before the refusals, to be compared whole afterwards.
  const std::string before = *fake.Article("K-1");
  for (const auto& r : refused) {
    const std::string m = r.method;
    auto [answer, refusal] = m == "POST" ? client.Post(r.endpoint, Body::FromJson(r.body))
                                         : client.Put(r.endpoint, Body::FromJson(r.body));
    EXPECT_EQ(answer.status, 422) << r.body;
    EXPECT_EQ(refusal.Text(), r.error) << r.body;
  }
  // Whole texts are compared, so a refused update that wrote only some of its valid members would
  // be noticed.
  EXPECT_EQ(*fake.Article("K-1"), before);
  // A document without positions is refused whether the list is missing or empty, and neither
  // attempt may leave a record.
  EXPECT_TRUE(fake.Documents().empty());

  // An update writes the members sent; the others stay, and the change is stamped.
  ASSERT_EQ(
      client.Put("LAG/Artikel/K-1", Body::FromJson(R"({"Einkaufspreis":"11.90"})")).value.status,
      204);
  // Read from the fake itself, so the check does not depend on how a GET presents the article.
  kept = nlohmann::ordered_json::parse(*fake.Article("K-1"));
  // Sent as the text "11.90" and kept as a number, which is why the comparison is with 11.9.
  EXPECT_EQ(kept.at("Einkaufspreis"), 11.9);
  EXPECT_EQ(kept.at("Verkaufspreis1"), 19.5);
  EXPECT_EQ(kept.at("GeaendertVon"), "Demo");
}

// The public material does not say what a PUT does with the members it leaves out: the fake
// keeps them by default and resets them on demand; who created the article stays either way.
TEST_F(FakeErpContract, APutKeepsOrResetsTheMembersItLeavesOut) {
  Client client = MakeClient({"LAG"});
  const struct {
    sim::FakeErp::PutLeftOut mode;
    // The picked members after the update, as dump() writes them. The modes differ in what was
    // left out: the reset turns texts into null, the price into 0 and the flag into false.
    std::string kept;
  } cases[] = {
      {sim::FakeErp::PutLeftOut::kKeep,
       R"({"Bezeichnung1":"Neu","Bezeichnung2":"zwei,","Bezeichnung3":"drei,",)"
       R"("Verkaufspreis1":19.5,"ExterneNotizen":"Notiz","KeinBestand":true,)"
       R"("ErstelltVon":"ADMIN","GeaendertVon":"Demo"})"},
      {sim::FakeErp::PutLeftOut::kReset,
       R"({"Bezeichnung1":"Neu","Bezeichnung2":"zwei,","Bezeichnung3":null,)"
       R"("Verkaufspreis1":0,"ExterneNotizen":null,"KeinBestand":false,)"
       R"("ErstelltVon":"ADMIN","GeaendertVon":"Demo"})"},
  };
  // Both modes run against the same server and the same article number, so each pass first puts
  // the article back to its starting state.
  for (const auto& c : cases) {
    // Writes straight into the fake without a request. The creator is therefore ADMIN and not the
    // logged-in Demo, which lets the test tell the creator from the one who made the change.
    fake.PutArticle(
        R"({"ArtikelNr":"K-1","Bezeichnung1":"Alt","Bezeichnung2":"eins,","Bezeichnung3":"drei,",)"
        R"("Verkaufspreis1":"19.50","ExterneNotizen":"Notiz","KeinBestand":true})");
    // Read before the update, as the value to hold the stored stamp against afterwards.
    const std::string created = nlohmann::json::parse(*fake.Article("K-1")).at("ErstelltAm");
    // The mode has to be set before the PUT, since it decides what that PUT does with the members
    // it does not name.
    fake.SetPutLeftOut(c.mode);
    EXPECT_EQ(client
                  .Put("LAG/Artikel/K-1",
                       Body::FromJson(
                           R"({"ArtikelNr":"K-1","Bezeichnung1":"Neu","Bezeichnung2":"zwei,"})"))
                  .value.status,
              204);
    const auto stored = nlohmann::ordered_json::parse(*fake.Article("K-1"));
    EXPECT_EQ(stored.at("ErstelltAm"), created);
    // Collects eight members in a fixed order. As ordered_json keeps the order of insertion, the
    // dump matches the literal whatever order the article itself uses.
    nlohmann::ordered_json shown = nlohmann::ordered_json::object();
    for (const char* m : {"Bezeichnung1", "Bezeichnung2", "Bezeichnung3", "Verkaufspreis1",
                          "ExterneNotizen", "KeinBestand", "ErstelltVon", "GeaendertVon"}) {
      // at() throws when a member is missing, so a member dropped by the reset fails the test and
      // is not taken for null.
      shown[m] = stored.at(m);
    }
    EXPECT_EQ(shown.dump(), c.kept) << static_cast<int>(c.mode);
  }
}

// A session reaches only the modules it logged in with (the document types excepted), and a
// body counts only when sent as JSON.
TEST_F(FakeErpContract, SessionsReachOnlyTheirModulesAndBodiesMustBeJson) {
  Client client = MakeClient({"ADR"});
  auto [articles, refused] = client.Get("LAG/Artikel");
  EXPECT_EQ(articles.status, 403);
  EXPECT_EQ(refused.Text(),
            "Status: 403, Type: FORBIDDEN, Message: Das Modul 'LAG' ist in dieser Session nicht "
            "angemeldet., Fields: [Module]");
  // The body "{}" would fail validation, yet the answer is 403 and not 422: the module is checked
  // before the content.
  auto [document, refused_too] = client.Post("AUF/Dokument", Body::FromJson("{}"));
  EXPECT_EQ(document.status, 403);
  EXPECT_EQ(client.Get("ADR/Adresse", {{"Limit", {"1"}}}).value.status, 200);
  // Needs no AUF login, unlike the document just refused: document types are open to every
  // session.
  EXPECT_EQ(client.Get("AUF/Dokumenttyp").value.status, 200);
  // The four calls above share one login, so one session is live. This is read before the raw
  // login further down.
  const auto live = fake.Sessions();
  ASSERT_EQ(live.size(), 1u);
  EXPECT_THAT(fake.Session(live[0])->modules, ::testing::ElementsAre("ADR"));

  // The ERP client puts application/json on its requests by itself, so a missing or wrong content
  // type can only be sent with the plain HTTP client.
  http::Client raw;
  http::Request post;
  post.method = "POST";
  post.url = fake.ApiUrl("PRO/Login");
  // The login carries the SHA-256 of the password as hex digits, the same form MakeClient hands to
  // the ERP client.
  post.body = R"({"Benutzer":"Demo","Passwort":")" + sim::Sha256Hex(sim::kErpPassword) +
              R"(","Datenbank":{"Name":"DEMODB"},"Module":["ADR"]})";
  post.has_body = true;
  // The empty entry stands for a request without the header.
  for (const char* type : {"", "text/plain", "application/x-www-form-urlencoded"}) {
    // The same request object is sent again, so the header of the previous pass has to go first.
    post.headers.clear();
    if (*type) post.headers.push_back({"Content-Type", type});
    auto [answer, err] = raw.Do(post);
    EXPECT_EQ(answer.status, 415) << type;
  }
  // A charset parameter after the media type is accepted; the same body that was refused three
  // times now logs in.
  post.headers = {{"Content-Type", "application/json; charset=utf-8"}};
  EXPECT_EQ(raw.Do(post).value.status, 201);
}

TEST_F(FakeErpContract, ListsArePagedFilteredAndCounted) {
  Client client = MakeClient();
  struct Case {
    Values query;
    int status;
    // Rows on the returned page, while the metadata counts all matches before paging: of 44
    // addresses, Offset 40 leaves 4 rows and the count stays 44.
    std::size_t rows;
    const char* metadata;
  };
  // Filters ignore letter case, umlauts included: 'ZÜRICH' with 'müller' finds the address stored
  // as Müller in Zürich. An unknown field, an unclosed quote and a Limit that is no number are
  // refused with 400 and not ignored.
  const Case cases[] = {
      {{{"Limit", {"5"}}, {"Offset", {"40"}}}, 200, 4, R"({"FilteredCount":44})"},
      {{{"Filter", {"Ort=='zürich',Name@='ag'"}}}, 200, 0, R"({"FilteredCount":0})"},
      {{{"Filter", {"Ort=='ZÜRICH',Name@='müller'"}}}, 200, 1, R"({"FilteredCount":1})"},
      {{{"Filter", {"Ort=='Bern'|Ort=='Zug'"}}, {"Fields", {"Name,Ort"}}},
       200,
       5,
       R"({"FilteredCount":5})"},
      {{{"Filter", {"Unbekannt@='x'"}}}, 400, 0, nullptr},
      {{{"Filter", {"Name@='offen"}}}, 400, 0, nullptr},
      {{{"Limit", {"zwanzig"}}}, 400, 0, nullptr},
  };
  for (const auto& c : cases) {
    auto [answer, err] = client.Get("ADR/Adresse", c.query);
    EXPECT_EQ(answer.status, c.status) << answer.body;
    if (c.status != 200) {
      EXPECT_THAT(err.Text(), ::testing::StartsWith("Status: 400, Type: VALIDATION"));
      // A refusal carries an error object and no expected metadata, so the row checks below do not
      // apply.
      continue;
    }
    const auto rows = nlohmann::json::parse(answer.body);
    EXPECT_EQ(rows.size(), c.rows);
    EXPECT_EQ(answer.headers.Get("pxmetadata"), c.metadata);
  }
  // Member names are matched without regard to case and answered in the ERP's own spelling.
  auto [picked, err] = client.Get("ADR/Adresse", {{"Fields", {"name,ORT"}}, {"Limit", {"1"}}});
  EXPECT_EQ(picked.body, R"([{"Name":"Müller","Ort":"Zürich"}])");
}

// The article list pages in the order of the numbers (a blank sorts first), whatever order
// the articles were created in, and counts what matches the filter and what there is.
TEST_F(FakeErpContract, TheArticleListIsPagedInNumberOrderAndCounted) {
  Client client = MakeClient({"LAG"});
  // Created last but expected second: numbers sort as text, where a blank comes before "0" and "0"
  // before "1". A list in order of creation would put 0815 at the end.
  ASSERT_EQ(
      client.Post("LAG/Artikel", Body::FromJson(R"({"ArtikelNr":"0815","Bezeichnung1":"Neu"})"))
          .value.status,
      201);
  struct Case {
    Values query;
    const char* body;
    const char* metadata;
  };
  // TotalCount ignores the filter, FilteredCount ignores the paging. With eight articles, Offset 6
  // leaves two rows and Offset 8 an empty array, which is still a success with the full counts.
  const Case cases[] = {
      {{{"Fields", {"ArtikelNr"}}, {"Limit", {"3"}}},
       R"([{"ArtikelNr":" 1060504"},{"ArtikelNr":"0815"},{"ArtikelNr":"1001"}])",
       R"({"FilteredCount":8,"TotalCount":8})"},
      {{{"Fields", {"ArtikelNr"}}, {"Limit", {"3"}}, {"Offset", {"6"}}},
       R"([{"ArtikelNr":"1090801"},{"ArtikelNr":"DIENST"}])",
       R"({"FilteredCount":8,"TotalCount":8})"},
      {{{"Fields", {"artikelnr"}}, {"Filter", {"Bezeichnung1@='logitech'"}}},
       R"([{"ArtikelNr":" 1060504"},{"ArtikelNr":"1001"}])",
       R"({"FilteredCount":2,"TotalCount":8})"},
      {{{"Fields", {"ArtikelNr,Verkaufspreis1"}}, {"Filter", {"ArtikelNr=='DIENST'"}}},
       R"([{"ArtikelNr":"DIENST","Verkaufspreis1":140}])",
       R"({"FilteredCount":1,"TotalCount":8})"},
      {{{"Fields", {"ArtikelNr"}}, {"Offset", {"8"}}},
       "[]",
       R"({"FilteredCount":8,"TotalCount":8})"},
  };
  for (const auto& c : cases) {
    auto [answer, err] = client.Get("LAG/Artikel", c.query);
    EXPECT_FALSE(err) << err.Text();
    EXPECT_EQ(answer.body, c.body);
    EXPECT_EQ(answer.headers.Get("pxmetadata"), c.metadata);
  }
  // A filter the ERP cannot read is refused in its error shape, naming the cause.
  auto [refused, err] = client.Get("LAG/Artikel", {{"Filter", {"Preis@='1'"}}});
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body,
            R"({"Type":"VALIDATION","Message":"Der Filter ist ungültig.","Fields":[{"Reason":)"
            R"("INVALID_VALUE","Name":"Filter","Message":"Unbekanntes Feld im Filter: Preis"}]})");
}

TEST_F(FakeErpContract, DelayedRequestIsReleasedByStop) {
  Client client = MakeClient();
  // Logging in before the delay is set makes the read the request that hangs. It is also the
  // second one recorded, which the wait below counts on.
  ASSERT_FALSE(client.Login());
  // Far longer than the test may take, so the call can only end because Stop releases it.
  fake.SetDelay(std::chrono::hours(1));
  // Written by the caller thread and read only after join(), so it needs no lock.
  Result<Answer> result;
  std::thread caller([&] { result = client.Get("ADR/Adresse"); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Stop must come while the request is being held. Stopping earlier would test a refused
  // connection, not the release of a waiting one.
  while (fake.Recorded().size() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // A failure here must not leave the test: destroying a thread that was not joined ends the
  // process.
  EXPECT_EQ(fake.Recorded().size(), 2u) << "the request did not arrive within 30 s";
  // TearDown calls Stop once more, so a second call has to be harmless.
  fake.Stop();
  caller.join();
  EXPECT_TRUE(result.error);
  // Status 0 means that no answer came.
  EXPECT_EQ(result.value.status, 0);
}

}  // namespace
}  // namespace orvandel::erprest
