// Connection from the configuration and the ERP lookups against the fake ERP.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "proffix/lookups.h"
#include "tests/proffix/configured_erp_fixture.h"

namespace orvandel::proffix {
namespace {

using ::testing::ElementsAre;
using testsupport::ConfiguredErpFixture;

// Every test below goes through this fixture; the fake ERP, the captured program output in out and
// the starting configuration are not declared here but come from the base fixture.
class Lookups : public ConfiguredErpFixture {
 protected:
  // Builds the client from the configuration as it stands at the call, so a test changes settings
  // first. A failed connect is recorded without ending the test, because ASSERT macros cannot be
  // used in a function that returns a value.
  erprest::Client Connected(std::vector<std::string> modules = {"ADR"}) {
    auto [client, err] = Connect(modules);
    EXPECT_FALSE(err) << err.Text();
    return client;
  }
};

TEST_F(Lookups, ConnectBuildsTheClientFromTheConfiguration) {
  auto [client, err] = Connect({"ADR"});
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(client.restURL().String(), fake.BaseUrl() + "/pxapi/v2/");
  EXPECT_EQ(client.Benutzer(), "Demo");
  // The client carries the SHA-256 hex digest of the password, not the plain text.
  EXPECT_EQ(client.Passwort(), sim::Sha256Hex(sim::kErpPassword));
  EXPECT_EQ(client.Datenbank(), "DEMODB");
  EXPECT_THAT(client.Module(), ElementsAre("ADR"));
  EXPECT_EQ(client.option().Batchsize, 200);
  // The page size is what a paged read asks for.
  ASSERT_FALSE(client.GetBatch("ADR/Adresse", nullptr, 0).second);
  // Calling back() on an empty vector is undefined, so the test stops here if no request was
  // recorded.
  ASSERT_FALSE(fake.Recorded().empty());
  EXPECT_EQ(fake.Recorded().back().Query("Limit"), std::vector<std::string>{"200"});
  EXPECT_FALSE(client.option().Log);
  EXPECT_FALSE(client.option().Autologout);
  // An Error is true when it holds a failure, so EXPECT_FALSE means that the call succeeded.
  EXPECT_FALSE(CheckPassword(client));
}

TEST_F(Lookups, FailedConnectGivesAnEmptyClientThatSendsNothing) {
  // The letter in the port makes the address unparsable, so Connect fails before anything can be
  // sent.
  configurator::Set("PROFFIX.Port", std::string("15x0"));
  auto [client, err] = Connect({"ADR"});
  EXPECT_EQ(err.Text(), "parse \"http://127.0.0.1:15x0\": invalid port \":15x0\" after host");
  EXPECT_TRUE(client.empty());
  const std::string no_client =
      "kein Client der PROFFIX REST-API: die Adresse der REST-API ist ungültig";
  EXPECT_EQ(CheckPassword(client).Text(), no_client);
  EXPECT_EQ(CheckRestApiPassword(client).Text(), no_client);
  EXPECT_EQ(GetDokumenttyp(client).second.Text(), no_client);
  EXPECT_FALSE(GetArtikelQuick(client, "1001").first);
  EXPECT_TRUE(GetAdresse(client, "Muster").empty());
  EXPECT_TRUE(fake.Recorded().empty());
  // Five lookups ran, yet one line was printed in total. The others hand their error back, while
  // GetAdresse returns only a list.
  EXPECT_EQ(out.str(), "Fehler: \n");
}

// Needs no fixture, since the filter is built from the term alone. The term is repeated for four
// fields joined by "|", and O'Neill becomes 'O''Neill'. Spaces are not trimmed, and an empty term
// still gives all four conditions.
TEST(AddressFilterText, QuotesAreDoubled) {
  const std::pair<const char*, const char*> cases[] = {
      {"Muster", "Name@='Muster'|Strasse@='Muster'|Vorname@='Muster'|EMail@='Muster'"},
      {"O'Neill", "Name@='O''Neill'|Strasse@='O''Neill'|Vorname@='O''Neill'|EMail@='O''Neill'"},
      {" Zürich ", "Name@=' Zürich '|Strasse@=' Zürich '|Vorname@=' Zürich '|EMail@=' Zürich '"},
      {"", "Name@=''|Strasse@=''|Vorname@=''|EMail@=''"},
  };
  for (const auto& [term, filter] : cases) EXPECT_EQ(AddressFilter(term), filter);
}

TEST_F(Lookups, AddressSearchSendsTheFilterAndLogsOut) {
  const auto found = GetAdresse(Connected(), "Muster");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].Vorname, "Max");
  EXPECT_EQ(found[0].Strasse, "Musterstrasse 1");
  EXPECT_EQ(found[0].PLZ, "8000");
  EXPECT_EQ(found[0].Ort, "Zürich");
  EXPECT_EQ(found[1].Adressnr, 35);
  // The exact order matters: login, one read, logout. In the escaped filter %40%3D%27 stands for
  // @=' and %7C for the "|" between the conditions.
  EXPECT_THAT(
      Trace(),
      ElementsAre(
          "POST /pxapi/v2/PRO/Login",
          "GET /pxapi/v2/ADR/Adresse?Fields=AdressNr%2CName%2CVorname%2CStrasse%2CPlz%2COrt"
          "&Filter=Name%40%3D%27Muster%27%7CStrasse%40%3D%27Muster%27%7CVorname%40%3D%27Muster%27"
          "%7CEMail%40%3D%27Muster%27&Limit=20",
          "DELETE /pxapi/v2/PRO/Login"));
  // The logout is checked on both sides: the client has forgotten its session id and the fake ERP
  // holds no open session.
  EXPECT_EQ(erprest::GetPxSessionId(), "");
  EXPECT_TRUE(fake.Sessions().empty());
  EXPECT_EQ(out.str(), "");
}

TEST_F(Lookups, AddressSearchTermsTable) {
  // 35 matches are more than the 20 a search asks for with Limit=20, so the "testkunde" row shows
  // the cut. Its lower-case spelling also shows that case is ignored.
  for (int i = 1; i <= 35; ++i) {
    sim::ErpAddress a;
    a.Name = "Testkunde " + std::to_string(i);
    fake.AddAddress(a);
  }
  struct Case {
    const char* term;
    std::size_t count;
    const char* first_name;
  };
  // The third term is made of filter syntax. Because its quotes are doubled it is searched as
  // plain text and matches nothing, instead of adding a condition.
  const Case cases[] = {
      {"O'Neill", 1, "O'Neill Consulting"},
      {"testkunde", 20, "Testkunde 1"},
      {"'|Name@='", 0, ""},
      {"zäch", 1, "Treuhand Zäch & Partner"},
      {"gibt es nicht", 0, ""},
  };
  for (const auto& c : cases) {
    // A search ends with a logout, so each term starts with a client of its own.
    const auto found = GetAdresse(Connected(), c.term);
    EXPECT_EQ(found.size(), c.count) << c.term;
    if (!found.empty()) {
      EXPECT_EQ(found[0].Name, c.first_name) << c.term;
    }
  }
  EXPECT_EQ(out.str(), "");
}

TEST_F(Lookups, BadAddressAnswersPrintTheBodyAndNeverCrash) {
  // 400,000 bytes of nested arrays. A reader that recurses once per level could run out of stack
  // on them.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  struct Case {
    const char* name;
    int status;  // 0: connection dropped
    std::string body;
    std::string printed;
    std::size_t count;
  };
  // The count and the printed text are independent: a member of the wrong type prints the body but
  // keeps the record, so that row expects 1. For status 500 and for a dropped connection the
  // printed body is empty.
  const Case cases[] = {
      {"not JSON", 200, "<html>kaputt</html>", "Fehler: <html>kaputt</html>\n", 0},
      {"error object with 200", 200, R"({"Type":"X","Message":"y"})",
       "Fehler: {\"Type\":\"X\",\"Message\":\"y\"}\n", 0},
      {"wrong member type", 200, R"([{"AdressNr":"7","Name":"Teil"}])",
       "Fehler: [{\"AdressNr\":\"7\",\"Name\":\"Teil\"}]\n", 1},
      {"error report read the body", 500, "<h1>Fehler</h1>", "Fehler: \n", 0},
      {"deeply nested", 200, deep, "Fehler: " + deep + "\n", 0},
      {"dropped connection", 0, "", "Fehler: \n", 0},
  };
  for (const auto& c : cases) {
    out.str("");
    const auto client = Connected();
    // Logging in before the fault is set makes the dropped connections hit the read and not the
    // login.
    ASSERT_FALSE(client.Login());
    if (c.status == 0) {
      fake.DropConnections(1000);  // every try of the read, its repeats included
    } else {
      fake.ForceStatus(c.status, 1, c.body, "application/json", "ADR/Adresse");
    }
    const auto found = GetAdresse(client, "x");
    EXPECT_EQ(found.size(), c.count) << c.name;
    EXPECT_EQ(out.str(), c.printed) << c.name;
    // Stops the dropping, or the login of a following case would fail too.
    fake.DropConnections(0);
  }
}

TEST_F(Lookups, CheckPasswordTable) {
  struct Case {
    const char* name;
    std::string password;
    int forced;
    std::string expected;
  };
  const Case cases[] = {
      {"correct", sim::Sha256Hex(sim::kErpPassword), 0, "<nil>"},
      {"wrong password", sim::Sha256Hex("falsch"), 0,
       "die PROFFIX REST-API antwortet mit Status 401"},
      {"server error", sim::Sha256Hex(sim::kErpPassword), 500,
       "Status: 500, Type: ERROR, Message: kaputt"},
  };
  for (const auto& c : cases) {
    // Without this a session left by the previous case could be reused, and the new password would
    // not be tried. The index rec[1] below also counts on a login coming first.
    erprest::testing::ResetSession();
    if (c.forced) {
      fake.ForceStatus(c.forced, 1, R"({"Type":"ERROR","Message":"kaputt"})", "application/json",
                       "ADR/Adresse");
    }
    // Must come before Connected(), which takes the password from the configuration.
    configurator::Set("PROFFIX.Passwort", c.password);
    fake.ClearRecorded();
    const auto client = Connected();
    EXPECT_EQ(CheckPassword(client).Text(), c.expected) << c.name;
    const auto rec = fake.Recorded();
    ASSERT_GE(rec.size(), 2u);
    // This holds for the wrong password too: the read is still sent as the second request. One
    // record is enough for the check, hence Limit=1.
    EXPECT_EQ(
        rec[1].target,
        "/pxapi/v2/ADR/Adresse?Fields=Adressnr%2CName%2CVorname%2CStrasse%2CPlz%2COrt&Limit=1");
  }
}

TEST_F(Lookups, RestApiPasswordCheckAndDatabaseList) {
  const auto client = Connected();
  EXPECT_FALSE(CheckRestApiPassword(client));
  auto [dbs, err] = GetDatenbanken(client, sim::Sha256Hex(sim::kErpApiPassword));
  ASSERT_FALSE(err);
  ASSERT_EQ(dbs.size(), 3u);
  EXPECT_EQ(dbs[0].Name, "DEMODB");
  // Empty because the description is read from another member, see the decoding test of the
  // records.
  EXPECT_EQ(dbs[0].Bezeichnung, "");
  EXPECT_EQ(dbs[2].Name, "SCHULUNG");
  const auto rec = fake.Recorded();
  ASSERT_EQ(rec.size(), 2u);  // no login: the key alone authenticates
  EXPECT_EQ(rec[1].target, "/pxapi/v2/PRO/Datenbank?key=" + sim::Sha256Hex(sim::kErpApiPassword));
  EXPECT_EQ(rec[1].body, "\"\"\n");
  // The header has to be sent even without a session, with an empty value; the null check protects
  // the access on the next line.
  ASSERT_NE(rec[1].Header("pxsessionid"), nullptr);
  EXPECT_EQ(rec[1].Header("pxsessionid")->value, "");
  EXPECT_EQ(out.str(), "");

  // A wrong key brings an error object, which is not a list.
  configurator::Set("PROFFIX.RestApiPasswort", sim::Sha256Hex("falsch"));
  // The client is the same as above, so the key is read from the configuration at each call and
  // not kept in the client.
  const Error wrong = CheckRestApiPassword(client);
  EXPECT_EQ(wrong.Text(), "json: cannot unmarshal object into value of type []Datenbank");
  EXPECT_EQ(out.str(),
            "There was an error: json: cannot unmarshal object into value of type []Datenbank\n");

  // An empty list is a valid answer.
  fake.ClearDatabases();
  // The configuration still holds the wrong key here, so success shows that the key passed as an
  // argument is the one used.
  EXPECT_FALSE(CheckRestApiPasswordWith(client, sim::Sha256Hex(sim::kErpApiPassword)));

  fake.ClearRecorded();
  configurator::Set("PROFFIX.RestApiPasswort", std::string());
  // An empty key is refused before any request is made, which the cleared record confirms.
  EXPECT_EQ(CheckRestApiPassword(client).Text(), "Es wurde kein REST-API Passwort festgelegt.");
  EXPECT_TRUE(fake.Recorded().empty());
}

TEST_F(Lookups, DocumentTypes) {
  const auto client = Connected();
  auto [types, err] = GetDokumenttyp(client);
  ASSERT_FALSE(err);
  ASSERT_EQ(types.size(), 6u);
  EXPECT_EQ(types[0].DokumenttypNr, "OF");
  EXPECT_EQ(types[1].Bezeichnung, "Auftragsbestätigung");
  EXPECT_EQ(Trace().back(), "GET /pxapi/v2/AUF/Dokumenttyp?Fields=DokumenttypNr%2CBezeichnung");

  // The answer is HTML, so the error is the one of the JSON reader and not a status text.
  fake.ForceHtml500(1);
  auto [none, err500] = GetDokumenttyp(client);
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(err500.Text().starts_with("json: ")) << err500.Text();
  EXPECT_EQ(out.str(), "Fehler: \n");

  out.str("");
  fake.DropConnections(1000);  // every try of the read, its repeats included
  auto [dropped, err_drop] = GetDokumenttyp(client);
  fake.DropConnections(0);
  EXPECT_TRUE(dropped.empty());
  EXPECT_TRUE(err_drop);
  // A dropped connection is only returned here, whereas GetAdresse prints "Fehler: " for it.
  EXPECT_EQ(out.str(), "");
}

TEST_F(Lookups, ArticleExistsTable) {
  fake.PutArticle(R"({"ArtikelNr":"AB/12","Bezeichnung1":"Mit Schrägstrich"})");
  struct Case {
    const char* nr;
    const char* path;
    bool exists;
    const char* error;
  };
  // The number is one path segment, so its special characters must be escaped: a bare "/" would
  // split the path and a bare "?" would start the query. "Ä" is sent as its two UTF-8 bytes,
  // %C3%84.
  const Case cases[] = {
      {"1001", "1001", true, "<nil>"},
      {"AB/12", "AB%2F12", true, "<nil>"},
      {"Ä 1?", "%C3%84%201%3F", false,
       "Status: 404, Type: NOT_FOUND, Message: Der Artikel 'Ä 1?' wurde nicht gefunden."},
  };
  const auto client = Connected({"LAG"});
  for (const auto& c : cases) {
    auto [exists, err] = GetArtikelQuick(client, c.nr);
    EXPECT_EQ(exists, c.exists) << c.nr;
    EXPECT_EQ(err.Text(), c.error) << c.nr;
    // The article read is the last request, so this lookup does not log out afterwards.
    EXPECT_EQ(Trace().back(), std::string("GET /pxapi/v2/LAG/Artikel/") + c.path +
                                  "?Fields=ArtikelNr%2CEinheitLager%2CEinheitRechnung");
  }
}

}  // namespace
}  // namespace orvandel::proffix
