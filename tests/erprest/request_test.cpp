// Requests, the repeat after an expired session, paged reads, error reports and TLS.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

#include "erprest/client.h"
#include "tests/erprest/erp_fixture.h"

namespace orvandel::erprest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testsupport::ErpFixture;

// Two members of an article, so the ERP takes the body.
struct Probe {
  std::string text;
  double amount = 0;
  // The member order is fixed here because BodiesAndHeadersAreExact compares bytes. The text goes
  // in raw; escaping and the repair of broken UTF-8 are left to the writer.
  void WriteJson(json::Writer& w) const {
    w.BeginObject();
    w.Key("Bezeichnung1");
    w.String(text);
    w.Key("Verkaufspreis1");
    w.Double(amount);
    w.EndObject();
  }
};

// These tests talk to a fake without TLS. A client logs in when it first needs a session, so the
// first recorded request is the login unless a test logs in and clears the record beforehand.
class Requests : public ErpFixture {};

TEST_F(Requests, QueryValuesAreEncodedInKeyOrder) {
  struct Case {
    Values query;
    std::string target;
  };
  // Keys are sorted by byte value, so "B" comes before "a" and "a" before "b", while several
  // values of one key keep their order (b=2, then b=1). A blank becomes "+", ü its two UTF-8 bytes
  // %C3%BC, and "~-._" stays as it is.
  const Case cases[] = {
      {{}, "/pxapi/v2/AUF/Dokumenttyp"},
      {{{"Limit", {"20"}}}, "/pxapi/v2/AUF/Dokumenttyp?Limit=20"},
      {{{"Fields", {"DokumenttypNr,Bezeichnung"}}},
       "/pxapi/v2/AUF/Dokumenttyp?Fields=DokumenttypNr%2CBezeichnung"},
      {{{"Limit", {"20"}}, {"Filter", {"Name@='a b'|Ort@='Zürich'"}}, {"Fields", {"A,B"}}},
       "/pxapi/v2/AUF/"
       "Dokumenttyp?Fields=A%2CB&Filter=Name%40%3D%27a+b%27%7COrt%40%3D%27Z%C3%BCrich%27&Limit=20"},
      {{{"b", {"2", "1"}}, {"B", {"x"}}, {"a", {"~-._"}}},
       "/pxapi/v2/AUF/Dokumenttyp?B=x&a=~-._&b=2&b=1"},
  };
  Client client = MakeClient();
  // Only the target on the wire is judged here, not how the ERP answers these queries.
  for (const auto& c : cases) {
    fake.ClearRecorded();
    (void)client.Get("AUF/Dokumenttyp", c.query);
    const auto rec = fake.Recorded();
    ASSERT_FALSE(rec.empty());
    // The last entry is taken because the first pass also records the login.
    EXPECT_EQ(rec.back().target, c.target);
  }
}

TEST_F(Requests, BodiesAndHeadersAreExact) {
  Client client = MakeClient({"LAG"});
  const std::string article = R"({"ArtikelNr":"X-1","Bezeichnung1":"Probe"})";
  ASSERT_FALSE(client.Post("LAG/Artikel", Body::FromJson(article)).error);
  // The text holds characters that are escaped and the byte FF, which is not valid UTF-8. It must
  // go out as the replacement character EF BF BD.
  ASSERT_FALSE(client.Put("LAG/Artikel/X-1", Body(Probe{"<Ä&>\xFF", 0.5})).error);
  ASSERT_FALSE(client.Delete("LAG/Artikel/X-1").error);
  (void)client.Info("");
  (void)client.request("OPTIONS", "LAG/Artikel", {}, Body());
  const auto rec = fake.Recorded();
  // The login and the five calls above. This has to hold before the loop, which reads rec[1] to
  // rec[5].
  ASSERT_EQ(rec.size(), 6u);
  // Read after the calls and expected on each of them, so it also shows that the session did not
  // change in between.
  const std::string session = GetPxSessionId();
  // Each body ends in a line feed. An empty Body goes out as null, even with DELETE and OPTIONS,
  // and Info sends its key a second time as a JSON string, here an empty one.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"POST /pxapi/v2/LAG/Artikel", article + "\n"},
      {"PUT /pxapi/v2/LAG/Artikel/X-1",
       "{\"Bezeichnung1\":\"\\u003c\xC3\x84\\u0026\\u003e\xEF\xBF\xBD\",\"Verkaufspreis1\":0.5}\n"},
      {"DELETE /pxapi/v2/LAG/Artikel/X-1", "null\n"},
      {"GET /pxapi/v2/PRO/Info?key=", "\"\"\n"},
      {"OPTIONS /pxapi/v2/LAG/Artikel", "null\n"},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Skips the login at index 0, which is not in the table.
    const auto& r = rec[i + 1];
    EXPECT_EQ(r.method + " " + r.target, expected[i].first);
    EXPECT_EQ(r.body, expected[i].second) << expected[i].first;
    ASSERT_NE(r.Header("Content-Type"), nullptr);
    EXPECT_EQ(r.Header("Content-Type")->value, "application/json");
    ASSERT_NE(r.Header("pxsessionid"), nullptr) << expected[i].first;
    EXPECT_EQ(r.Header("pxsessionid")->value, session);
  }
}

TEST_F(Requests, UnknownMethodsAreRefusedBeforeSending) {
  Client client = MakeClient();
  // Methods are matched exactly: lower-case "get" is refused, and so are valid HTTP methods the
  // client does not offer.
  for (const char* method : {"PATCH", "get", "HEAD", ""}) {
    auto [answer, e] = client.request(method, "ADR/Adresse", {}, Body());
    EXPECT_EQ(e.Text(), std::string("Method is not recognised: ") + method);
    EXPECT_EQ(answer.status, 0);
  }
  // A path with a blank and a control character is refused as well, although the method is known.
  auto [answer, e] = client.request("GET", "ADR/Adr esse\x01", {}, Body());
  EXPECT_TRUE(e);
  // Not even a login went out, so both checks come before the client opens a session.
  EXPECT_TRUE(fake.Recorded().empty());
}

TEST_F(Requests, ExpiredSessionIsRenewedAndTheSameRequestRepeatedOnce) {
  Client client = MakeClient();
  ASSERT_FALSE(client.Login());
  const std::string old_session = GetPxSessionId();
  // Ends the session on the server only. The client still holds the old id and learns of the end
  // from the answer to its next request.
  fake.ExpireSessions();
  fake.ClearRecorded();
  const Values query = {{"Limit", {"2"}}, {"Filter", {"Name@='Muster'"}}};
  auto [answer, e] = client.Get("ADR/Adresse", query);
  EXPECT_FALSE(e);
  EXPECT_EQ(answer.status, 200);
  const std::string q = "?Filter=Name%40%3D%27Muster%27&Limit=2";
  // The read that fails, one login, and the same read again with the same query. The caller sees
  // only the last answer.
  EXPECT_THAT(Trace(), ElementsAre("GET /pxapi/v2/ADR/Adresse" + q, "POST /pxapi/v2/PRO/Login",
                                   "GET /pxapi/v2/ADR/Adresse" + q));
  const auto rec = fake.Recorded();
  EXPECT_EQ(rec[0].Header("pxsessionid")->value, old_session);
  // The repeat must carry the new session id. With the old one it would be turned away again.
  EXPECT_EQ(rec[2].Header("pxsessionid")->value, GetPxSessionId());
  EXPECT_NE(GetPxSessionId(), old_session);
  EXPECT_EQ(rec[0].body, rec[2].body);
}

TEST_F(Requests, SecondExpiredAnswerIsReturnedWithoutError) {
  Client client = MakeClient({"LAG"});
  // Two forced answers, tied to the article path so that the login between them still succeeds.
  fake.ForceStatus(401, 2, R"({"Type":"UNAUTHORIZED","Message":"abgelaufen"})", "application/json",
                   "LAG/Artikel");
  auto [answer, e] = client.Post("LAG/Artikel", Body::FromJson(R"({"ArtikelNr":"A"})"));
  // A second 401 is handed back as a plain answer without an error, so a caller that looks only at
  // the error would take it for a success. The status has to be checked too.
  EXPECT_FALSE(e);
  EXPECT_EQ(answer.status, 401);
  EXPECT_THAT(Trace(), ElementsAre("POST /pxapi/v2/PRO/Login", "POST /pxapi/v2/LAG/Artikel",
                                   "POST /pxapi/v2/PRO/Login", "POST /pxapi/v2/LAG/Artikel"));
  const auto rec = fake.Recorded();
  // The write is repeated after the new login with an unchanged body.
  EXPECT_EQ(rec[1].body, rec[3].body);
}

TEST_F(Requests, EachMethodJudgesItsOwnSuccessStatus) {
  struct Case {
    const char* method;
    int status;
    bool error;
  };
  // Each method accepts exactly one status: GET 200, POST 201, PUT and DELETE 204. Other
  // successful HTTP statuses count as errors, such as 201 for a GET.
  const Case cases[] = {
      {"GET", 200, false}, {"GET", 201, true}, {"POST", 201, false},   {"POST", 200, true},
      {"PUT", 204, false}, {"PUT", 200, true}, {"DELETE", 204, false}, {"DELETE", 200, true},
  };
  Client client = MakeClient();
  for (const auto& c : cases) {
    // Forced for a path of its own so that the login of the first pass does not use up the answer.
    // A 204 is given no body, as HTTP allows none.
    fake.ForceStatus(c.status, 1, c.status == 204 ? "" : "[]", "application/json", "X/Y");
    Result<Answer> r;
    const std::string m = c.method;
    if (m == "GET") r = client.Get("X/Y");
    if (m == "POST") r = client.Post("X/Y", Body::FromJson("{}"));
    if (m == "PUT") r = client.Put("X/Y", Body::FromJson("{}"));
    if (m == "DELETE") r = client.Delete("X/Y");
    EXPECT_EQ(r.value.status, c.status) << c.method;
    EXPECT_EQ(static_cast<bool>(r.error), c.error) << c.method << " " << c.status;
    if (c.error) {
      EXPECT_EQ(r.error.Text(), c.status == 204 ? "ERROR: " : "ERROR: []");
    }
  }
}

TEST_F(Requests, ErrorReportsHaveThreeForms) {
  struct Case {
    int status;
    std::string body;
    std::string expected;
  };
  // A body that decodes gives the "Status:" form, with "Fields:" added only when the list has
  // entries. Member names match in any case, and unknown members are ignored. A known member of
  // the wrong type, or a body that is no object, gives "ERROR:" and the raw text. The body null
  // counts as an object with nothing set.
  const Case cases[] = {
      {422,
       R"({"Type":"VALIDATION","Message":"Ungültig","Fields":[{"Reason":"R","Name":"ArtikelNr","Message":"m"}]})",
       "Status: 422, Type: VALIDATION, Message: Ungültig, Fields: [ArtikelNr]"},
      {422,
       R"({"type":"VALIDATION","message":"x","fields":[{"Name":"Bezeichnung1"},{"name":"Verkaufspreis1"}]})",
       "Status: 422, Type: VALIDATION, Message: x, Fields: [Bezeichnung1 Verkaufspreis1]"},
      {404, R"({"Type":"NOT_FOUND","Message":"Weg","Fields":[]})",
       "Status: 404, Type: NOT_FOUND, Message: Weg"},
      {409, R"({"Type":"CONFLICT","Message":"Doppelt","Extra":1})",
       "Status: 409, Type: CONFLICT, Message: Doppelt"},
      {500, "null", "Status: 500, Type: , Message: "},
      {500, "Service kaputt", "ERROR: Service kaputt"},
      {500, "", "ERROR: "},
      {400, R"({"Type":5,"Message":"Zahl statt Text"})",
       R"(ERROR: {"Type":5,"Message":"Zahl statt Text"})"},
      {400, R"({"Type":"T","Message":"M","Fields":"kein Array"})",
       R"(ERROR: {"Type":"T","Message":"M","Fields":"kein Array"})"},
      {400, "[1,2]", "ERROR: [1,2]"},
  };
  Client client = MakeClient();
  for (const auto& c : cases) {
    // The answer is forced once. A second try would get the normal address list, so the 500 rows
    // also show that a read is not repeated after a 500.
    fake.ForceStatus(c.status, 1, c.body, "application/json", "ADR/Adresse");
    auto [answer, e] = client.Get("ADR/Adresse");
    EXPECT_EQ(e.Text(), c.expected) << c.body;
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.body);
  }
  fake.ForceHtml500(1);
  // An HTML page does not decode, so it is reported raw.
  auto [answer, e] = client.Get("ADR/Adresse");
  EXPECT_THAT(e.Text(), ::testing::StartsWith("ERROR: <!DOCTYPE html>"));
}

TEST_F(Requests, AutologoutEndsTheSessionExceptOn404) {
  auto options = std::make_shared<Options>();
  options->Autologout = true;
  Client client = MakeClient({"ADR"}, options);
  ASSERT_FALSE(client.Login());
  fake.ForceStatus(404, 1, R"({"Type":"NOT_FOUND","Message":"x"})", "application/json",
                   "ADR/Adresse");
  (void)client.Get("ADR/Adresse");
  // A 404 only says that the record is missing, so the session must outlive it.
  EXPECT_FALSE(GetPxSessionId().empty());

  fake.ForceStatus(400, 1, R"({"Type":"BAD","Message":"x"})", "application/json", "ADR/Adresse");
  // Named e because err is the fixture's stream for the console's error output, which is checked
  // below.
  auto [answer, e] = client.Get("ADR/Adresse");
  EXPECT_EQ(e.Text(), "Status: 400, Type: BAD, Message: x");
  // The caller gets the error of the read, while the logout happens on the side and clears the
  // stored session id.
  EXPECT_EQ(GetPxSessionId(), "");
  EXPECT_EQ(Trace().back(), "DELETE /pxapi/v2/PRO/Login");
  EXPECT_EQ(err.str(), "");

  // A logout that gets no answer is written to the log; the report is made all the same.
  ASSERT_FALSE(client.Login());
  // The logout is cut off without an answer and the read is busy on every try. Returning nullopt
  // leaves other requests to the fake itself.
  fake.SetHook([](const sim::HttpRequest& req) -> std::optional<sim::HttpReply> {
    if (req.method == "DELETE") return sim::HttpReply{0, {}, {}, true};
    if (req.path.ends_with("ADR/Adresse")) return sim::HttpReply{503, {}, "weg"};
    return std::nullopt;
  });
  auto [answer2, e2] = client.Get("ADR/Adresse");
  EXPECT_EQ(e2.Text(), "ERROR: weg");
  // The log line begins with the current time, which is cut off before the comparison.
  EXPECT_THAT(testsupport::WithoutStamps(err.str()),
              ::testing::StartsWith("Error on Auto-Logout: "));
  // The session id is forgotten on the client even though the ERP never confirmed the logout.
  EXPECT_EQ(GetPxSessionId(), "");
}

TEST_F(Requests, TransportFailuresGiveStatusZero) {
  Client client = MakeClient();
  // Logging in first makes the read the request that fails, on a connection that already exists.
  ASSERT_FALSE(client.Login());
  // Every try of the read is dropped: the first (sent twice by libcurl, once on the kept and
  // once on a fresh connection) and the two repeats.
  fake.DropConnections(1000);
  auto [answer, e] = client.Get("ADR/Adresse");
  EXPECT_TRUE(e);
  EXPECT_EQ(answer.status, 0);
  EXPECT_EQ(answer.body, "");
  // Ends the dropping, so that the second part meets a different failure: a server that no longer
  // listens.
  fake.DropConnections(0);
  fake.Stop();
  auto [answer2, e2] = client.Get("ADR/Adresse");
  EXPECT_TRUE(e2);
  EXPECT_EQ(answer2.status, 0);
}

TEST_F(Requests, ReadsAreTriedAgainAfterPassingFaultsWritesNever) {
  Client client = MakeClient({"LAG"});
  ASSERT_FALSE(client.Login());
  // Adds up comparisons as 0 or 1. It compares the path without the query and leaves out logins,
  // which have another path.
  const auto count = [&](const std::string& method, const std::string& path) {
    std::size_t n = 0;
    for (const auto& r : fake.Recorded()) n += r.method == method && r.path == path;
    return n;
  };
  const std::size_t articles = fake.ArticleCount();
  // Two busy answers, then the list: the third try gets it.
  fake.ForceStatus(503, 2, "", "text/plain", "LAG/Artikel");
  auto [list, e1] = client.Get("LAG/Artikel");
  EXPECT_FALSE(e1) << e1.Text();
  EXPECT_EQ(list.status, 200);
  EXPECT_EQ(count("GET", "/pxapi/v2/LAG/Artikel"), 3u);
  // Three busy answers: the read gives up after its third try.
  fake.ClearRecorded();
  fake.ForceStatus(504, 3, "", "text/plain", "LAG/Artikel");
  auto [busy, e2] = client.Get("LAG/Artikel");
  // When the tries are used up, the caller gets the last busy answer with its status, not status
  // 0.
  EXPECT_EQ(busy.status, 504);
  EXPECT_EQ(count("GET", "/pxapi/v2/LAG/Artikel"), 3u);
  // A dropped read is tried again.
  fake.ClearRecorded();
  fake.DropConnections(1);
  auto [again, e3] = client.Get("LAG/Artikel");
  EXPECT_FALSE(e3) << e3.Text();
  EXPECT_EQ(again.status, 200);
  // A write that met a busy answer is not.
  fake.ClearRecorded();
  fake.ForceStatus(503, 1, "", "text/plain", "LAG/Artikel");
  auto [created, e4] =
      client.Post("LAG/Artikel", Body::FromJson(R"({"ArtikelNr":"W-1","Bezeichnung1":"Probe"})"));
  EXPECT_EQ(created.status, 503);
  // Exactly one POST: a busy answer does not prove that nothing was done, so a repeat could create
  // the record twice.
  EXPECT_EQ(count("POST", "/pxapi/v2/LAG/Artikel"), 1u);
  // The forced answer takes the place of the work, so no article may have been added.
  EXPECT_EQ(fake.ArticleCount(), articles);
}

TEST_F(Requests, AWriteWhoseKeptConnectionClosesWithoutAnswerGoesOutOnce) {
  Client client = MakeClient({"LAG"});
  ASSERT_FALSE(client.Login());  // the connection the write is sent on
  const std::size_t articles = fake.ArticleCount();
  // The fake creates the article and then closes the connection without answering, so the client
  // cannot know whether the write was done.
  fake.DropAfterDoing("LAG/Artikel", 1);
  auto [answer, e] =
      client.Post("LAG/Artikel", Body::FromJson(R"({"ArtikelNr":"W-2","Bezeichnung1":"Probe"})"));
  EXPECT_TRUE(e);
  // unanswered() marks a write that may have been carried out. A caller must look the record up
  // before sending it again.
  EXPECT_TRUE(e.unanswered()) << e.Text();
  EXPECT_EQ(answer.status, 0);
  const auto rec = fake.Recorded();
  // The login and one POST. A resend of the create on a new connection would be the third entry.
  ASSERT_EQ(rec.size(), 2u);
  EXPECT_EQ(rec[1].method + " " + rec[1].path, "POST /pxapi/v2/LAG/Artikel");
  EXPECT_EQ(rec[1].connection, rec[0].connection);  // the write rode the kept connection
  // The article exists although the client was told of a failure.
  EXPECT_EQ(fake.ArticleCount(), articles + 1);
  // The next request finds its way on a new connection.
  auto [read, e2] = client.Get("LAG/Artikel/W-2");
  EXPECT_FALSE(e2) << e2.Text();
  EXPECT_EQ(read.status, 200);
}

TEST_F(Requests, WritesAfterTheServerClosedTheKeptConnectionArriveOnce) {
  Client client = MakeClient({"LAG"});
  // Set before the login, so that even the first write finds its kept connection closed.
  fake.CloseAfterEachAnswer(true);
  ASSERT_FALSE(client.Login());
  const std::size_t articles = fake.ArticleCount();
  // Three different numbers, since a repeated one would be refused as already existing.
  for (const char* nr : {"K-1", "K-2", "K-3"}) {
    auto [answer, e] = client.Post(
        "LAG/Artikel",
        Body::FromJson(std::string(R"({"ArtikelNr":")") + nr + R"(","Bezeichnung1":"Probe"})"));
    EXPECT_FALSE(e) << e.Text();
    EXPECT_EQ(answer.status, 201);
  }
  std::size_t posts = 0;
  for (const auto& r : fake.Recorded()) posts += r.method == "POST" && r.path.ends_with("Artikel");
  EXPECT_EQ(posts, 3u);
  // Checked next to the number of POSTs: each write arrived once and was carried out once.
  EXPECT_EQ(fake.ArticleCount(), articles + 3);
}

// The ERP carries out a write on the kept connection, then restarts: the connection ends
// without an answer and the new connection of libcurl's own resend is refused. Each write
// went out once and is unanswered, a create and an update alike; the next read finds the
// ERP back and the write done.
void ExpectWritesCutByARestartUnanswered(sim::FakeErp& fake, const Client& client,
                                         const std::string& nr) {
  ASSERT_FALSE(client.Login());  // the kept connection the writes ride
  struct Case {
    const char* method;
    std::string endpoint;
    std::string body;
    const char* stored;  // Bezeichnung1 the ERP holds afterwards
  };
  // The order matters: the update changes the article created by the first row, whose create was
  // cut off but carried out.
  const Case cases[] = {
      {"POST", "LAG/Artikel", R"({"ArtikelNr":")" + nr + R"(","Bezeichnung1":"Probe"})", "Probe"},
      {"PUT", "LAG/Artikel/" + nr, R"({"ArtikelNr":")" + nr + R"(","Bezeichnung1":"Neu"})", "Neu"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(client.Get("LAG/Artikel").error);  // the connection is fresh and in use
    fake.ClearRecorded();
    // Taken after the read above, so that a connection opened for that read is already counted.
    const int connections = fake.Connections();
    // The write is carried out, the connection cut, and nothing accepts new connections for 400
    // ms. libcurl's own resend falls into that gap.
    fake.DropAfterDoing(c.endpoint, 1, std::chrono::milliseconds(400));
    const Body body = Body::FromJson(c.body);
    auto [answer, e] = std::string(c.method) == "POST" ? client.Post(c.endpoint, body)
                                                       : client.Put(c.endpoint, body);
    EXPECT_TRUE(e) << c.method;
    EXPECT_TRUE(e.unanswered()) << e.Text();
    // The text tells this case from a plain cut connection: the last failure must be the refused
    // connect, or the test would not cover the resend at all.
    EXPECT_THAT(e.Text(), HasSubstr("connect")) << "the resend was not refused: " << e.Text();
    EXPECT_EQ(answer.status, 0);
    EXPECT_EQ(fake.Connections(), connections) << "the refused resend reached the ERP";
    const auto rec = fake.Recorded();
    // One request arrived, the write itself. It needed no login, because the session was already
    // open.
    ASSERT_EQ(rec.size(), 1u) << c.method;
    EXPECT_EQ(rec[0].method + " " + rec[0].path,
              std::string(c.method) + " /pxapi/v2/" + c.endpoint);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // the ERP is back
    auto [read, e2] = client.Get("LAG/Artikel/" + nr);
    ASSERT_FALSE(e2) << e2.Text();
    // A missing member yields an empty text and so a failed comparison, not an exception.
    EXPECT_EQ(nlohmann::json::parse(read.body).value("Bezeichnung1", ""), c.stored);
  }
}

TEST_F(Requests, WritesTheErpCarriedOutBeforeItRestartedAreUnanswered) {
  // The temporary client lives until the call returns, which is all the helper needs.
  ExpectWritesCutByARestartUnanswered(fake, MakeClient({"LAG"}), "R-1");
}

TEST_F(Requests, AWriteWhoseLoginGotNoAnswerWasNotSent) {
  // The login before the create goes out and gets no answer: the create itself never left,
  // so its failure is not one that may have been carried out.
  Client client = MakeClient({"LAG"});
  // The login is carried out but not answered, so the client holds no session id to send the
  // create with.
  fake.DropAfterDoing("PRO/Login", 1);
  auto [answer, e] =
      client.Post("LAG/Artikel", Body::FromJson(R"({"ArtikelNr":"L-1","Bezeichnung1":"Probe"})"));
  EXPECT_TRUE(e);
  EXPECT_FALSE(e.unanswered()) << e.Text();
  // Allows for more than one login attempt, but for no request to another path.
  for (const auto& r : fake.Recorded()) EXPECT_EQ(r.path, "/pxapi/v2/PRO/Login");
  EXPECT_FALSE(fake.Article("L-1"));
}

TEST_F(Requests, AWriteSlowerThanTheTimeLimitIsUnansweredAndCarriedOutLater) {
  Client client = MakeClient({"LAG"});
  ASSERT_FALSE(client.Login());
  // The limit outlives a single test, so this also shows that no earlier test left a changed one
  // behind.
  EXPECT_EQ(RequestTimeLimit(), kDefaultRequestTimeLimit);
  SetRequestTimeLimit(std::chrono::seconds(1));
  // The pause comes before the fake handles the create: after 2.5 s nullopt passes the request on
  // and the article is stored. The client gives up after 1 s.
  fake.SetHook([](const sim::HttpRequest& req) -> std::optional<sim::HttpReply> {
    if (req.method == "POST" && req.path.ends_with("/LAG/Artikel")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // then carried out
    }
    return std::nullopt;
  });
  auto [answer, e] =
      client.Post("LAG/Artikel", Body::FromJson(R"({"ArtikelNr":"Z-1","Bezeichnung1":"Probe"})"));
  // Restored before the checks, so that later requests have the usual time again.
  SetRequestTimeLimit(kDefaultRequestTimeLimit);
  EXPECT_TRUE(e.unanswered()) << e.Text();
  // It ended at the limit, before the ERP carried it out.
  EXPECT_THAT(e.Text(), HasSubstr("timed out"));
  EXPECT_FALSE(fake.Article("Z-1"));
  // Waits at most 50 times 100 ms, thus 5 s. The article is due about 1.5 s after the client gave
  // up.
  for (int i = 0; i < 50 && !fake.Article("Z-1"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(fake.Article("Z-1")) << "the ERP carried it out after the client gave up";
}

TEST_F(Requests, EveryRequestNamesTheProgramAndItsVersion) {
  http::SetUserAgent("Orvandel/9.8.7");
  Client client = MakeClient({"LAG"});
  (void)client.Get("ADR/Adresse");
  (void)client.Post("LAG/Artikel", Body::FromJson(R"({"ArtikelNr":"U-1","Bezeichnung1":"Probe"})"));
  (void)client.Info("");
  (void)client.Logout();
  // Restored before the ASSERT lines, which can leave the test early and would let the changed
  // name reach other tests.
  http::SetUserAgent("Orvandel");
  const auto rec = fake.Recorded();
  // The login and the four calls. The answers do not matter here, only that each request carries
  // the name.
  ASSERT_EQ(rec.size(), 5u);
  for (const auto& r : rec) {
    ASSERT_NE(r.Header("User-Agent"), nullptr) << r.path;
    EXPECT_EQ(r.Header("User-Agent")->value, "Orvandel/9.8.7") << r.path;
  }
}

// --- paged reads --------------------------------------------------------------------------

class Batches : public ErpFixture {
 protected:
  // Clears the list first, so that the numbers run from 1 to n and a record's place in the joined
  // array is its number less one.
  void AddNumberedAddresses(int n) {
    fake.ClearAddresses();
    for (int i = 1; i <= n; ++i) {
      sim::ErpAddress a;
      // Record 333 lies on the second page of 200 and has brackets in its name. Joining pages by
      // searching for "[" or "]" would cut this record apart.
      a.Name = i == 333 ? "Klammer ][ Test" : "Kunde " + std::to_string(i);
      a.Ort = "Zürich";
      fake.AddAddress(a);
    }
  }
};

TEST_F(Batches, ThreePagesAreJoinedIntoOneArray) {
  AddNumberedAddresses(450);
  Client client = MakeClient();
  Values query = {{"Fields", {"AdressNr,Name"}}};
  // The query goes in by pointer, and GetBatch writes the paging values into it.
  auto [batch, e] = client.GetBatch("ADR/Adresse", &query, 200);
  ASSERT_FALSE(e) << e.Text();
  EXPECT_EQ(batch.count, 450);
  // 450 records at 200 a page give 200, 200 and 50. The reading stops there because the announced
  // total is reached, without a fourth, empty page. The first request carries no Offset.
  EXPECT_THAT(Trace(),
              ElementsAre("POST /pxapi/v2/PRO/Login",
                          "GET /pxapi/v2/ADR/Adresse?Fields=AdressNr%2CName&Limit=200",
                          "GET /pxapi/v2/ADR/Adresse?Fields=AdressNr%2CName&Limit=200&Offset=200",
                          "GET /pxapi/v2/ADR/Adresse?Fields=AdressNr%2CName&Limit=200&Offset=400"));
  const auto all = nlohmann::json::parse(batch.json);
  ASSERT_EQ(all.size(), 450u);
  for (int i = 0; i < 450; ++i) EXPECT_EQ(all[i]["AdressNr"], i + 1);
  EXPECT_EQ(all[332]["Name"], "Klammer ][ Test");
  // The caller's query is left with the values of the last page, not with those it started with.
  EXPECT_EQ(query["Offset"], std::vector<std::string>{"400"});
  EXPECT_EQ(query["Limit"], std::vector<std::string>{"200"});
}

TEST_F(Batches, PageEndsTable) {
  // The hook serves pages of a list of n records with a given total in "pxmetadata".
  struct Case {
    const char* name;
    int records;
    const char* metadata;  // null: no header
    std::int64_t expected_count;
    // Article and address handling aside, this counts the pages asked for; the login is made
    // before the loop and cleared from the record.
    int expected_reads;
    bool error;
  };
  // When 450 are announced but 250 exist, the pages hold 200, 50 and 0 records. The empty page
  // ends the read, and the count is what was received, not what was announced. Without a readable
  // total the first page is taken as the whole list, with no error.
  const Case cases[] = {
      {"no metadata: first page only", 450, nullptr, 200, 1, false},
      {"total shrinks: empty page ends the read", 250, R"({"FilteredCount":450})", 250, 3, false},
      {"all on the first page: body unchanged", 3, R"({"FilteredCount":3})", 3, 1, false},
      {"metadata not decodable", 450, "kaputt", 200, 1, false},
  };
  Client client = MakeClient();
  // Done outside the loop so that the requests recorded in each pass are page reads alone.
  ASSERT_FALSE(client.Login());
  for (const auto& c : cases) {
    fake.ClearRecorded();
    // Refers to the current row, so each pass installs its own hook before it reads.
    fake.SetHook([&c](const sim::HttpRequest& req) -> std::optional<sim::HttpReply> {
      if (!req.path.ends_with("ADR/Adresse")) return std::nullopt;
      const auto limits = req.Query("Limit");
      const auto offsets = req.Query("Offset");
      // at(0) throws if a page is asked for without a Limit, so GetBatch must send one even when
      // it is given no query.
      const int limit = std::stoi(limits.at(0));
      const int offset = offsets.empty() ? 0 : std::stoi(offsets.at(0));
      // Blanks around brackets and commas and the line feed at the end are valid JSON, and the
      // joining must cope with them.
      std::string body = "[ ";
      for (int i = offset; i < std::min(c.records, offset + limit); ++i) {
        if (i > offset) body += " , ";
        body += "{\"AdressNr\":" + std::to_string(i + 1) + "}";
      }
      body += " ]\n";
      sim::HttpReply reply{200, {}, body};
      if (c.metadata) reply.headers.push_back({"pxmetadata", c.metadata});
      return reply;
    });
    auto [batch, e] = client.GetBatch("ADR/Adresse", nullptr, 200);
    EXPECT_EQ(static_cast<bool>(e), c.error) << c.name;
    EXPECT_EQ(batch.count, c.expected_count) << c.name;
    EXPECT_EQ(static_cast<int>(fake.Recorded().size()), c.expected_reads) << c.name;
    const auto all = nlohmann::json::parse(batch.json);
    EXPECT_EQ(static_cast<std::int64_t>(all.size()), c.expected_count) << c.name;
    // A list that fits on one page is handed on byte for byte, blanks and line feed included.
    if (c.records == 3) {
      EXPECT_EQ(batch.json, R"([ {"AdressNr":1} , {"AdressNr":2} , {"AdressNr":3} ])"
                            "\n");
    }
  }
}

TEST_F(Batches, LaterPageThatIsNotAnArrayEndsWithNoData) {
  AddNumberedAddresses(450);
  Client client = MakeClient();
  // Only the second page is replaced. The first comes from the fake with its total of 450, so the
  // client has reason to read on.
  fake.SetHook([](const sim::HttpRequest& req) -> std::optional<sim::HttpReply> {
    if (req.query.find("Offset=200") != std::string::npos) {
      return sim::HttpReply{200, {}, R"({"kein":"Array"})"};
    }
    return std::nullopt;
  });
  // Size 0 stands for the default of 200: with another page size no request would hold Offset=200
  // and the hook would not fire.
  auto [batch, e] = client.GetBatch("ADR/Adresse", nullptr, 0);
  EXPECT_TRUE(e);
  // The first 200 records were read without trouble and are dropped all the same, so a caller
  // never gets part of a list.
  EXPECT_EQ(batch.count, 0);
  EXPECT_EQ(batch.json, "");
}

TEST(HeaderReaders, FilteredCountAndLocation) {
  struct CountCase {
    const char* header;  // null: missing
    std::int64_t count;
  };
  // A missing header, an empty one, a value that is no object and a count given as text all read
  // as 0, so 0 does not tell an empty result from an unreadable header. The member name matches in
  // any case.
  const CountCase counts[] = {{R"({"FilteredCount":450})", 450},
                              {R"({"filteredcount":7})", 7},
                              {nullptr, 0},
                              {"", 0},
                              {"[1]", 0},
                              {R"({"FilteredCount":"9"})", 0}};
  for (const auto& c : counts) {
    http::Headers h;
    if (c.header) h.Add("pxmetadata", c.header);
    EXPECT_EQ(GetFiltererCount(h), c.count) << (c.header ? c.header : "(missing)");
  }
  struct LocationCase {
    const char* header;
    const char* id;
  };
  // The last path segment is taken as it stands: a closing slash is ignored and escapes are not
  // decoded. Slashes alone give "/", and an empty or missing header gives ".".
  const LocationCase locations[] = {
      {"https://erp.example.ch:1500/pxapi/v2/AUF/Dokument/1234", "1234"},
      {"https://erp.example.ch/pxapi/v2/LAG/Artikel/AB%2F12/", "AB%2F12"},
      {"1234", "1234"},
      {"///", "/"},
      {"", "."},
      {nullptr, "."},
  };
  for (const auto& c : locations) {
    http::Headers h;
    // A null leaves the header out, which is a different case from adding it empty.
    if (c.header) h.Add("Location", c.header);
    EXPECT_EQ(ConvertLocationToID(h), c.id) << (c.header ? c.header : "(missing)");
  }
}

// --- TLS ----------------------------------------------------------------------------------

class Tls : public ErpFixture {
 protected:
  Tls()
      : ErpFixture(
            {true, testsupport::CertFile("server.pem"), testsupport::CertFile("server.key")}) {}
  void SetUp() override {
    // The client must know the test authority before its first connection, or it would refuse the
    // fake's certificate.
    testing::UseCaFile(testsupport::CertFile("ca.pem"));
    ErpFixture::SetUp();
  }
  void TearDown() override {
    ErpFixture::TearDown();
    // The setting is not part of the fixture and would otherwise stay in force for tests that run
    // later in the process.
    testing::UseCaFile("");
  }
};

TEST_F(Tls, SequentialRequestsShareOneConnectionAndOneHandshake) {
  Client client = MakeClient();
  for (int i = 0; i < 50; ++i) {
    auto [answer, e] = client.Get("ADR/Adresse", {{"Limit", {"1"}}});
    ASSERT_FALSE(e) << e.Text();
    ASSERT_EQ(answer.status, 200);
  }
  // Logout returns the bare status, and the request still travels on the shared connection counted
  // below.
  EXPECT_EQ(client.Logout().value, 204);
  // One login, 50 reads and one logout.
  EXPECT_EQ(fake.Recorded().size(), 52u);
  // Login, reads and logout share one connection.
  EXPECT_EQ(fake.Connections(), 1);
  EXPECT_EQ(fake.TlsHandshakes(), 1);
  EXPECT_TRUE(fake.Recorded().front().tls);
}

TEST_F(Tls, WritesRideTheKeptConnectionAndADroppedOneIsNotSentAgain) {
  Client client = MakeClient({"LAG"});
  ASSERT_FALSE(client.Login());
  auto [put, e1] = client.Put("LAG/Artikel/1001",
                              Body::FromJson(R"({"ArtikelNr":"1001","Bezeichnung1":"Neu"})"));
  ASSERT_FALSE(e1) << e1.Text();
  EXPECT_EQ(put.status, 204);
  // The server carries out the next create, then closes the connection without an answer:
  // libcurl would send the request again on a new connection, and must not.
  const std::size_t articles = fake.ArticleCount();
  // Set after the update, so that the create is the next request to the article path and is the
  // one cut off.
  fake.DropAfterDoing("LAG/Artikel", 1);
  auto [created, e2] =
      client.Post("LAG/Artikel", Body::FromJson(R"({"ArtikelNr":"T-1","Bezeichnung1":"Probe"})"));
  EXPECT_TRUE(e2.unanswered()) << e2.Text();
  EXPECT_EQ(created.status, 0);
  // One article more, not two: the create was carried out once although it was reported as failed.
  EXPECT_EQ(fake.ArticleCount(), articles + 1);
  // libcurl opened a new connection for its resend and gave up there, before sending
  // anything; the next request opens another one.
  auto [read, e3] = client.Get("LAG/Artikel/T-1");
  EXPECT_FALSE(e3) << e3.Text();
  EXPECT_EQ(read.status, 200);

  std::vector<std::string> trace;
  for (const auto& r : fake.Recorded()) {
    // Adds the number of the connection, so that the trace shows which requests shared one.
    trace.push_back(r.method + " " + r.path + " #" + std::to_string(r.connection));
  }
  // Connection 2 does not appear because no request arrived on it.
  EXPECT_EQ(trace, (std::vector<std::string>{
                       "POST /pxapi/v2/PRO/Login #1", "PUT /pxapi/v2/LAG/Artikel/1001 #1",
                       "POST /pxapi/v2/LAG/Artikel #1", "GET /pxapi/v2/LAG/Artikel/T-1 #3"}));
}

TEST_F(Tls, WritesTheErpCarriedOutBeforeItRestartedAreUnanswered) {
  // The same course as without encryption, where the refused resend must end before any handshake.
  ExpectWritesCutByARestartUnanswered(fake, MakeClient({"LAG"}), "R-2");
}

TEST_F(Tls, AWriteAfterTheServerClosedTheKeptConnectionGoesOnANewOneOnce) {
  Client client = MakeClient({"LAG"});
  ASSERT_FALSE(client.Login());
  // Each answer is followed by a TLS close alert and the end of the connection, unannounced:
  // the connection the write would take is already closing when the write is sent.
  fake.CloseAfterEachAnswer(true);
  // Still travels on the login's connection, as the closing starts only after an answer. From here
  // on each connection serves one request.
  ASSERT_FALSE(client.Get("LAG/Artikel/1001").error);
  const std::size_t articles = fake.ArticleCount();
  for (const char* nr : {"C-1", "C-2"}) {
    auto [created, e] = client.Post(
        "LAG/Artikel",
        Body::FromJson(std::string(R"({"ArtikelNr":")") + nr + R"(","Bezeichnung1":"Probe"})"));
    EXPECT_FALSE(e) << e.Text();
    EXPECT_EQ(created.status, 201);
  }
  EXPECT_EQ(fake.ArticleCount(), articles + 2);
  // Each create finds its connection closing and goes on a new one, which resumes the
  // session; each is received once.
  std::vector<std::string> trace;
  for (const auto& r : fake.Recorded()) {
    trace.push_back(r.method + " " + r.path + " #" + std::to_string(r.connection) +
                    (r.resumed ? " resumed" : ""));
  }
  // The resumed handshakes show that the TLS session outlives the connection it was made on. The
  // first two requests share the full handshake of connection 1.
  EXPECT_EQ(trace,
            (std::vector<std::string>{
                "POST /pxapi/v2/PRO/Login #1", "GET /pxapi/v2/LAG/Artikel/1001 #1",
                "POST /pxapi/v2/LAG/Artikel #2 resumed", "POST /pxapi/v2/LAG/Artikel #3 resumed"}));
}

TEST_F(Tls, AWriteAfterASecondOfSilenceGoesOnANewConnectionThatResumesTheSession) {
  // A server closes connections that idle for some seconds; a write does not bet on one
  // that has been idle for a second, since it would not be sent again if it met the close.
  Client client = MakeClient({"LAG"});
  ASSERT_FALSE(client.Login());
  // Longer than the one second after which a write no longer takes an idle connection.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  ASSERT_FALSE(client.Get("LAG/Artikel/1001").error);  // a read takes the idle one
  ASSERT_EQ(fake.Connections(), 1);
  // The read has just used the connection, so the silence has to build up again before the write.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  auto [created, e] =
      client.Post("LAG/Artikel", Body::FromJson(R"({"ArtikelNr":"S-1","Bezeichnung1":"Probe"})"));
  EXPECT_FALSE(e) << e.Text();
  EXPECT_EQ(created.status, 201);
  EXPECT_EQ(fake.Recorded().back().connection, 2);
  // The resumed handshake counts among the two, so only the first was a full one.
  EXPECT_EQ(fake.TlsHandshakes(), 2);
  EXPECT_EQ(fake.ResumedTlsHandshakes(), 1);
}

// The server shows a certificate that the authority given to the client did not sign, so the
// connection has to fail during the handshake.
class UntrustedTls : public ErpFixture {
 protected:
  UntrustedTls()
      : ErpFixture({true, testsupport::CertFile("untrusted.pem"),
                    testsupport::CertFile("untrusted.key")}) {}
  void SetUp() override {
    testing::UseCaFile(testsupport::CertFile("ca.pem"));
    ErpFixture::SetUp();
  }
  void TearDown() override {
    ErpFixture::TearDown();
    testing::UseCaFile("");
  }
};

TEST_F(UntrustedTls, ServerCertificateNotTrustedIsRefused) {
  Client client = MakeClient();
  // The read needs a session first, so the refusal already meets the login, and its error is
  // handed to the caller.
  auto [answer, e] = client.Get("ADR/Adresse");
  ASSERT_TRUE(e);
  EXPECT_THAT(e.Text(), HasSubstr("certificate"));
  EXPECT_EQ(answer.status, 0);
  EXPECT_EQ(GetPxSessionId(), "");
  // No request reached the server, so the login with its password hash was never sent.
  EXPECT_TRUE(fake.Recorded().empty());
  // The client breaks the handshake off, and the fake counts only completed ones.
  EXPECT_EQ(fake.TlsHandshakes(), 0);
}

}  // namespace
}  // namespace orvandel::erprest
