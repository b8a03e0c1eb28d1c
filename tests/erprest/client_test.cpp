// The client object, its options and the process-wide ERP session.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "erprest/client.h"
#include "tests/erprest/erp_fixture.h"

namespace orvandel::erprest {
namespace {

using ::testing::ElementsAre;
using testsupport::ErpFixture;

// Defaults go only into fields the caller left unset, and they are written into the caller's own
// Options object. Without a record the client has one of its own, filled completely.
TEST(NewClient, FillsDefaultsIntoTheCallersRecordAndKeepsSetFields) {
  auto [plain, err] = NewClient("https://erp.example.ch:1500", "u", "p", "db", {"ADR"});
  ASSERT_FALSE(err);
  const Options& o = plain.option();
  EXPECT_EQ(o.Version, "v2");
  EXPECT_EQ(o.APIPrefix, "/pxapi/");
  EXPECT_EQ(o.LoginEndpoint, "PRO/Login");
  EXPECT_EQ(o.UserAgent, "Kestrelwire 1.7.5");
  EXPECT_EQ(o.Batchsize, 200);
  EXPECT_FALSE(o.Log);
  EXPECT_FALSE(o.Autologout);
  // The REST address is the base followed by APIPrefix, Version and a slash, so Version v3 below
  // changes the path to /pxapi/v3/.
  EXPECT_EQ(plain.restURL().String(), "https://erp.example.ch:1500/pxapi/v2/");

  auto mine = std::make_shared<Options>();
  mine->Version = "v3";
  mine->Batchsize = 50;
  auto [custom, err2] = NewClient("http://127.0.0.1:8999", "u", "p", "db", {"LAG"}, mine);
  ASSERT_FALSE(err2);
  EXPECT_EQ(mine->Version, "v3");
  EXPECT_EQ(mine->Batchsize, 50);
  EXPECT_EQ(mine->APIPrefix, "/pxapi/");
  // Equal addresses show that client and caller share one object instead of holding two equal
  // copies.
  EXPECT_EQ(&custom.option(), mine.get());
  EXPECT_EQ(custom.restURL().String(), "http://127.0.0.1:8999/pxapi/v3/");
}

// Only scheme, host and port of the given address survive: /alt?x=1#frag is dropped before
// /pxapi/v2/ is appended. A port that is not a number or exceeds 65535, a blank or line break in
// the host, and a missing scheme name before :// are parse errors.
TEST(NewClient, BaseAddressTable) {
  struct Case {
    const char* input;
    const char* rest_url;  // empty: parse error expected
  };
  const Case cases[] = {
      {"https://erp.example.ch:1500", "https://erp.example.ch:1500/pxapi/v2/"},
      {"https://erp.example.ch:1500/alt/pfad/", "https://erp.example.ch:1500/pxapi/v2/"},
      {"https://erp.example.ch:1500/alt?x=1#frag", "https://erp.example.ch:1500/pxapi/v2/"},
      {"http://[::1]:1500", "http://[::1]:1500/pxapi/v2/"},
      {"https://erp.example.ch:abc", ""},
      {"https://erp.example.ch:99999", ""},
      {"https://erp example.ch:1500", ""},
      {"://erp.example.ch:1500", ""},
      {"https://erp.example.ch\n:1500", ""},
  };
  for (const auto& c : cases) {
    auto [client, err] = NewClient(c.input, "u", "p", "db", {"ADR"});
    if (*c.rest_url == '\0') {
      EXPECT_TRUE(err) << c.input;
      // A failed construction still hands back a client object, and empty() is how callers
      // recognise it.
      EXPECT_TRUE(client.empty()) << c.input;
    } else {
      EXPECT_FALSE(err) << c.input << ": " << err.Text();
      EXPECT_EQ(client.restURL().String(), c.rest_url) << c.input;
    }
  }
}

// Text such as erp.example.ch before a colon is also valid scheme syntax, so parsing succeeds and
// the mistake surfaces only when a request is attempted.
TEST(NewClient, AddressWithoutSchemeFailsAtLoginWithWrongFormat) {
  auto [client, err] = NewClient("erp.example.ch:1500", "u", "p", "db", {"ADR"});
  ASSERT_FALSE(err);
  // The session belongs to the process, not to the client, so one left by an earlier test would
  // spoil the check for an empty identifier below.
  testing::ResetSession();
  const Error login = client.Login();
  EXPECT_THAT(login.Text(), ::testing::StartsWith("URL in wrong format: "));
  EXPECT_EQ(GetPxSessionId(), "");
}

// Gives these tests a suite name of their own on top of the fixture, whose fake ERP server records
// the requests that the tests compare.
class ClientSession : public ErpFixture {};

TEST_F(ClientSession, LoginBodyIsExactAndCarriesNoSessionHeader) {
  struct Case {
    std::vector<std::string> modules;
    std::string user;
    std::string expected_body;
  };
  // The client is given the password already hashed and passes the digest on unchanged; the same
  // value appears in the expected body.
  const std::string digest = sim::Sha256Hex(sim::kErpPassword);
  const Case cases[] = {
      {{"ADR"},
       "Demo",
       R"({"Benutzer":"Demo","Passwort":")" + digest +
           R"(","Datenbank":{"Name":"DEMODB"},"Module":["ADR"]})" + "\n"},
      {{},
       "Demo",
       R"({"Benutzer":"Demo","Passwort":")" + digest +
           R"(","Datenbank":{"Name":"DEMODB"},"Module":null})" + "\n"},
      {{"LAG"},
       "<Müller & Co>",
       R"({"Benutzer":"\u003cMüller \u0026 Co\u003e","Passwort":")" + digest +
           R"(","Datenbank":{"Name":"DEMODB"},"Module":["LAG"]})" + "\n"},
  };
  for (const auto& c : cases) {
    // Clearing the record for each row is what lets the check below demand exactly one request.
    fake.ClearRecorded();
    testing::ResetSession();
    auto [client, err] = NewClient(fake.BaseUrl(), c.user, digest, "DEMODB", c.modules);
    ASSERT_FALSE(err);
    (void)client.Login();
    const auto rec = fake.Recorded();
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_EQ(rec[0].method, "POST");
    EXPECT_EQ(rec[0].target, "/pxapi/v2/PRO/Login");
    EXPECT_EQ(rec[0].body, c.expected_body);
    ASSERT_NE(rec[0].Header("Content-Type"), nullptr);
    EXPECT_EQ(rec[0].Header("Content-Type")->value, "application/json");
    // A login must leave the header out altogether; an empty value would not do, as nullptr means
    // the header is absent.
    EXPECT_EQ(rec[0].Header("pxsessionid"), nullptr);
  }
}

// The first read logs in by itself, and the second client reuses that session although it was made
// with other modules. After one client logs out, the other has to log in again on its next read.
TEST_F(ClientSession, SessionIsSharedByClientsAndEndedForAllByOneLogout) {
  Client first = MakeClient();
  Client second = MakeClient({"LAG"});
  ASSERT_FALSE(first.Get("ADR/Adresse", {{"Limit", {"1"}}}).second);
  const std::string session = GetPxSessionId();
  ASSERT_FALSE(session.empty());
  ASSERT_FALSE(second.Get("ADR/Adresse", {{"Limit", {"1"}}}).second);

  auto [status, err] = second.Logout();
  EXPECT_EQ(status, 204);
  EXPECT_FALSE(err);
  EXPECT_EQ(GetPxSessionId(), "");
  EXPECT_TRUE(fake.Sessions().empty());

  // No session open: nothing is sent, status 0, twice in a row.
  for (int i = 0; i < 2; ++i) {
    auto [again, again_err] = first.Logout();
    EXPECT_EQ(again, 0);
    EXPECT_FALSE(again_err);
  }
  ASSERT_FALSE(first.Get("ADR/Adresse", {{"Limit", {"1"}}}).second);

  EXPECT_THAT(Trace(),
              ElementsAre("POST /pxapi/v2/PRO/Login", "GET /pxapi/v2/ADR/Adresse?Limit=1",
                          "GET /pxapi/v2/ADR/Adresse?Limit=1", "DELETE /pxapi/v2/PRO/Login",
                          "POST /pxapi/v2/PRO/Login", "GET /pxapi/v2/ADR/Adresse?Limit=1"));
  // Indexes follow the trace above: 0 is the first login, 1 and 2 the shared reads, 3 the logout,
  // 4 the second login and 5 the read under the new session.
  const auto rec = fake.Recorded();
  EXPECT_EQ(rec[1].Header("pxsessionid")->value, session);
  EXPECT_EQ(rec[2].Header("pxsessionid")->value, session);
  EXPECT_EQ(rec[3].Header("pxsessionid")->value, session);
  // The logout request carries a JSON null as its body, not an empty one.
  EXPECT_EQ(rec[3].body, "null\n");
  EXPECT_NE(rec[5].Header("pxsessionid")->value, session);
}

TEST_F(ClientSession, LoginAnswered401WithoutIdentifierGivesNoErrorAndAnEmptyHeaderNext) {
  // The count of 3 covers the logins of this test: the explicit one, the one before the read and
  // the one after its 401.
  fake.ForceStatus(401, 3, R"({"Type":"UNAUTHORIZED","Message":"nein"})", "application/json",
                   "PRO/Login");
  Client client = MakeClient();
  EXPECT_FALSE(client.Login());
  EXPECT_EQ(GetPxSessionId(), "");

  // The read logs in (401 again), goes out with an empty session header, meets 401, logs in
  // once more (401) and repeats once; the second 401 comes back without an error.
  auto [answer, err] = client.Get("ADR/Adresse");
  EXPECT_FALSE(err);
  EXPECT_EQ(answer.status, 401);
  EXPECT_THAT(Trace(), ElementsAre("POST /pxapi/v2/PRO/Login", "POST /pxapi/v2/PRO/Login",
                                   "GET /pxapi/v2/ADR/Adresse", "POST /pxapi/v2/PRO/Login",
                                   "GET /pxapi/v2/ADR/Adresse"));
  const auto rec = fake.Recorded();
  // Entries 2 and 4 are the two reads. Their session header must be present with an empty value,
  // unlike at login, where it is missing.
  for (const std::size_t i : {2u, 4u}) {
    ASSERT_NE(rec[i].Header("pxsessionid"), nullptr);
    EXPECT_EQ(rec[i].Header("pxsessionid")->value, "");
  }
}

// A JSON error body is turned into status, type and message, with just the Name of each entry in
// Fields. Other bodies follow ERROR: as plain text, so the empty 405 answer leaves nothing after
// the prefix.
TEST_F(ClientSession, LoginRefusedWithErrorStatusesIsReported) {
  struct Case {
    std::string database;
    int forced;  // 0: the fake's own answer
    std::string expected;
  };
  const Case cases[] = {
      {"GIBTSNICHT", 0,
       "Status: 404, Type: NOT_FOUND, Message: Die Datenbank 'GIBTSNICHT' existiert nicht."},
      {"DEMODB", 400, "Status: 400, Type: VALIDATION, Message: kaputt, Fields: [Benutzer]"},
      {"DEMODB", 405, "ERROR: "},
      {"DEMODB", 500, "ERROR: Interner Fehler"},
  };
  for (const auto& c : cases) {
    // Each row starts without a session, so the empty identifier checked at the end is the result
    // of its own refused login.
    testing::ResetSession();
    if (c.forced == 400) {
      fake.ForceStatus(
          400, 1,
          R"({"Type":"VALIDATION","Message":"kaputt","Fields":[{"Reason":"R","Name":"Benutzer","Message":"m"}]})",
          "application/json", "PRO/Login");
    } else if (c.forced == 405) {
      fake.ForceStatus(405, 1, "", "", "PRO/Login");
    } else if (c.forced == 500) {
      fake.ForceStatus(500, 1, "Interner Fehler", "text/plain", "PRO/Login");
    }
    auto [client, nerr] =
        NewClient(fake.BaseUrl(), "Demo", sim::Sha256Hex(sim::kErpPassword), c.database, {"ADR"});
    ASSERT_FALSE(nerr);
    EXPECT_EQ(client.Login().Text(), c.expected) << c.database << " " << c.forced;
    EXPECT_EQ(GetPxSessionId(), "");
  }
}

TEST_F(ClientSession, AnswersReplaceTheIdentifierOnlyWhenTheyCarryANewOne) {
  Client client = MakeClient();
  ASSERT_FALSE(client.Login());
  // The hook answers only the address read; nullopt leaves other requests, such as the database
  // list, to the fake's normal handling. It is set after the login, so neu replaces an identifier
  // that was already stored.
  fake.SetHook([](const sim::HttpRequest& req) -> std::optional<sim::HttpReply> {
    if (req.path.ends_with("ADR/Adresse"))
      return sim::HttpReply{200, {{"pxsessionid", "neu"}}, "[]"};
    return std::nullopt;
  });
  ASSERT_FALSE(client.Get("ADR/Adresse").second);
  EXPECT_EQ(GetPxSessionId(), "neu");
  // The database list carries no identifier: it stays.
  (void)client.Database(sim::Sha256Hex(sim::kErpApiPassword));
  EXPECT_EQ(GetPxSessionId(), "neu");
}

// A request that fails in transport names its address; the REST API key in it is masked.
TEST_F(ClientSession, TransportFailuresMaskTheKeyInTheAddressTheyName) {
  const std::string key = sim::Sha256Hex(sim::kErpApiPassword);
  const std::string cases[] = {"http://127.0.0.1:1", "http://[::1]:1"};  // nothing listens
  for (const auto& base : cases) {
    auto [client, cerr] = NewClient(base, "u", "p", "db", {"ADR"});
    ASSERT_FALSE(cerr) << base;
    // Both calls are made while the list is built, before the first check runs.
    for (const auto& result : {client.Database(key), client.Info(key)}) {
      ASSERT_TRUE(result.second) << base;
      EXPECT_EQ(result.second.Text().find(key), std::string::npos) << result.second.Text();
      // The missing key alone would also hold for a message without any address; the placeholder
      // proves that the address is named and masked.
      EXPECT_NE(result.second.Text().find("key=********"), std::string::npos)
          << result.second.Text();
    }
  }
}

TEST_F(ClientSession, DebugLogMasksSessionAndKey) {
  auto options = std::make_shared<Options>();
  options->Log = true;
  Client client = MakeClient({"ADR"}, options);
  const std::string key = sim::Sha256Hex(sim::kErpApiPassword);
  ASSERT_FALSE(client.Get("ADR/Adresse", {{"Limit", {"1"}}}).second);
  // Read after the first request, because that request may be the one that opens the session.
  const std::string session = GetPxSessionId();
  (void)client.Database(key);
  const std::string base = fake.BaseUrl() + "/pxapi/v2/";
  // The comparison is exact, so it also fixes that the log has no lines for PRO/Login. Each
  // request gives one line before and one after the answer, the latter with the status added.
  EXPECT_EQ(testsupport::WithoutStamps(err.str()),
            "Request Url: " + base +
                "ADR/Adresse?Limit=1, Method: GET, PxSession-ID: ********\n"
                "Response Url: " +
                base +
                "ADR/Adresse?Limit=1, Method: GET, PxSession-ID: ******** Status: 200\n"
                "Request Url: " +
                base +
                "PRO/Datenbank?key=********, Method: GET, PxSession-ID: ********\n"
                "Response Url: " +
                base +
                "PRO/Datenbank?key=********, Method: GET, PxSession-ID: ******** Status: 200\n");
  // Searching for the real values guards against a leak anywhere in the log, independent of the
  // expected text above.
  EXPECT_EQ(err.str().find(session), std::string::npos);
  EXPECT_EQ(err.str().find(key), std::string::npos);
  EXPECT_EQ(out.str(), "");
}

// Every operation of a client whose construction failed must return the same error before anything
// is sent, and must leave the process-wide session alone.
TEST_F(ClientSession, EmptyClientFailsEveryOperationAndSendsNothing) {
  auto [client, perr] = NewClient("https://erp.example.ch:nope", "u", "p", "db", {"ADR"});
  ASSERT_TRUE(perr);
  ASSERT_TRUE(client.empty());
  // With a session open, the failures below cannot come from a missing login, and a Logout that
  // wrongly ended the session would be noticed.
  ASSERT_FALSE(MakeClient().Login());  // a session is open elsewhere
  // Drops the login just made, so that the empty record at the end speaks for the empty client
  // alone.
  fake.ClearRecorded();
  Values q;
  const std::vector<std::pair<const char*, Error>> results = {
      {"Login", client.Login()},
      {"Logout", client.Logout().second},
      {"Get", client.Get("ADR/Adresse").second},
      {"Post", client.Post("LAG/Artikel", Body::FromJson("{}")).second},
      {"Put", client.Put("LAG/Artikel/1", Body::FromJson("{}")).second},
      {"Delete", client.Delete("LAG/Artikel/1").second},
      {"Info", client.Info("k").second},
      {"Database", client.Database("k").second},
      {"GetBatch", client.GetBatch("ADR/Adresse", &q, 0).second},
      {"request", client.request("GET", "ADR/Adresse", {}, Body()).second},
      {"createNewPxSessionId", client.createNewPxSessionId().second},
  };
  for (const auto& [name, e] : results) {
    EXPECT_TRUE(e) << name;
    EXPECT_EQ(e.Text(), "kein Client der PROFFIX REST-API: die Adresse der REST-API ist ungültig")
        << name;
  }
  EXPECT_TRUE(fake.Recorded().empty());
  // Login and Logout were both among the calls, yet the session opened by the other client is
  // still there.
  EXPECT_FALSE(GetPxSessionId().empty());
  // Defaults are not filled in when construction fails: Batchsize stays 0 instead of becoming 200.
  EXPECT_EQ(client.option().Batchsize, 0);
}

}  // namespace
}  // namespace orvandel::erprest
