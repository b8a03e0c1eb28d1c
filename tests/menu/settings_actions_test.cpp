// The database choice and the configuration check against the fake ERP, in-process with
// key bytes as input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/text.h"
#include "configurator/file.h"
#include "configurator/record.h"
#include "menu/settings_actions.h"
#include "tests/proffix/configured_erp_fixture.h"

namespace orvandel::menu {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using testsupport::ConfiguredErpFixture;

// The expected lines are built with the same colour helper as the output, so a check compares the
// escape codes too.
std::string Ok() { return text::Colorize(text::kGreen, "OK") + "\t"; }
std::string X() { return text::Colorize(text::kRed, "X") + "\t"; }
std::string LoginLine() { return text::TagLogin() + "Angemeldet an PROFFIX REST-API \n"; }
// The fake ERP speaks plain HTTP, so every check starts with the yellow line about it.
std::string PlainHttp() {
  return text::TagWarning() +
         "Die PROFFIX-Adresse beginnt mit http://: Benutzer und Passwort gehen unverschlüsselt "
         "über das Netz.\n";
}

class SettingsActions : public ConfiguredErpFixture {};

// Runs the check once per row on one fixture and compares the whole output, so an extra, absent or
// reordered line fails too.
TEST_F(SettingsActions, CheckAllLinesTable) {
  struct Case {
    const char* name;
    // Runs after the correct passwords are back in place, so a row changes only the value it
    // breaks.
    std::function<void()> setup;
    // What follows the line about plain HTTP, which the comparison puts in front for every row.
    std::string expected;
  };
  // In these rows both passwords get their own line even if the first one fails, and one failure
  // is enough to turn the closing line into an error.
  const Case cases[] = {
      {"correct credentials", [] {},
       LoginLine() + Ok() + "Benutzername / Passwort sind in Ordnung.\n" + Ok() +
           "Das REST API Passwort ist in Ordnung.\n" + Ok() +
           "Es wurden keine Fehler gefunden. Alles in Ordnung.\n"},
      {"wrong password", [] { configurator::Set("PROFFIX.Passwort", sim::Sha256Hex("falsch")); },
       LoginLine() + X() +
           "Benutzername / Passwort scheinen nicht korrekt zu sein: die PROFFIX REST-API antwortet "
           "mit Status 401\n" +
           Ok() + "Das REST API Passwort ist in Ordnung.\n" + X() +
           "Es sind Fehler aufgetreten.\n"},
      {"missing REST API password",
       [] { configurator::Set("PROFFIX.RestApiPasswort", std::string()); },
       LoginLine() + Ok() + "Benutzername / Passwort sind in Ordnung.\n" + X() +
           "Das REST API Passwort scheint nicht korrekt zu sein: Es wurde kein REST-API Passwort "
           "festgelegt.\n" +
           X() + "Es sind Fehler aufgetreten.\n"},
      {"wrong REST API password",
       [] { configurator::Set("PROFFIX.RestApiPasswort", sim::Sha256Hex("falsch")); },
       LoginLine() + Ok() + "Benutzername / Passwort sind in Ordnung.\n" +
           "There was an error: json: cannot unmarshal object into value of type []Datenbank\n" +
           X() +
           "Das REST API Passwort scheint nicht korrekt zu sein: json: cannot unmarshal object "
           "into value of type []Datenbank\n" +
           X() + "Es sind Fehler aufgetreten.\n"},
  };
  for (const auto& c : cases) {
    // A row leaves its broken value in the store. Without these two lines the row with the empty
    // REST API password would still run with the wrong user password of the row before.
    configurator::Set("PROFFIX.Passwort", sim::Sha256Hex(sim::kErpPassword));
    configurator::Set("PROFFIX.RestApiPasswort", sim::Sha256Hex(sim::kErpApiPassword));
    c.setup();
    out.str("");
    CheckAll();
    EXPECT_EQ(out.str(), PlainHttp() + c.expected) << c.name;
    // Each check has to end its session, also after an error: neither the client keeps an id nor
    // the fake ERP an open session.
    EXPECT_EQ(erprest::GetPxSessionId(), "") << c.name;
    EXPECT_TRUE(fake.Sessions().empty()) << c.name;
  }
}

TEST_F(SettingsActions, CheckAllWithAnInvalidAddressReportsEveryStep) {
  // A port that is no number makes the address unparsable, so the login fails before anything is
  // sent; the empty record at the end confirms it.
  configurator::Set("PROFFIX.Port", std::string("nein"));
  CheckAll();
  const std::string text = out.str();
  EXPECT_THAT(text, ::testing::StartsWith(PlainHttp() + text::TagX() +
                                          "Fehler beim Login der REST-API: parse "));
  // Only the fixed start of each line is compared, as the parse error follows it. Both lines must
  // appear although the login has already failed.
  EXPECT_THAT(text, HasSubstr(X() + "Benutzername / Passwort scheinen nicht korrekt zu sein: "));
  EXPECT_THAT(text, HasSubstr(X() + "Das REST API Passwort scheint nicht korrekt zu sein: "));
  EXPECT_THAT(text, EndsWith(X() + "Es sind Fehler aufgetreten.\n"));
  EXPECT_TRUE(fake.Recorded().empty());
}

// Someone who may write the configuration file but not read the key moves the shop
// password's sealed value into the ERP password entry: it does not open there, so the check
// sends an empty password, never the shop password, and says why it is asked again.
TEST_F(SettingsActions, ShopPasswordMovedIntoTheErpEntryIsNeverSent) {
  configurator::SetShopAddress("https://shop.example.ch");
  configurator::Set("Alltron.Passwort", std::string("shop-geheim-0815"));
  // The values have to be in the file, in their stored form, before the entry can be moved there.
  configurator::WriteConfig();
  nlohmann::json file;
  {
    // The inner block closes the stream before the same file is opened for writing below.
    std::ifstream in("config-alltron.json", std::ios::binary);
    file = nlohmann::json::parse(in);
  }
  file["proffix"]["passwort"] = file["alltron"]["passwort"];
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before it is loaded again.
  std::ofstream("config-alltron.json", std::ios::binary) << file.dump(2);
  // Empties the values held in memory; otherwise the check could go on with the passwords set
  // above instead of the altered file.
  configurator::ResetStore();
  // Loading succeeds even though one password does not open; the problem shows up only as the
  // warning expected below.
  ASSERT_FALSE(configurator::setConfig());
  out.str("");

  CheckAll();
  EXPECT_THAT(out.str(),
              ::testing::StartsWith(
                  PlainHttp() + text::TagWarning() +
                  "Das gespeicherte PROFFIX-Passwort passt nicht zu diesem Eintrag oder zur "
                  "PROFFIX-Adresse " +
                  fake.HostUrl() + ":" + std::to_string(fake.port()) +
                  " (oder wurde von einem anderen Benutzer geschützt) und wird neu abgefragt.\n"));
  EXPECT_THAT(out.str(), HasSubstr(X() + "Benutzername / Passwort scheinen nicht korrekt zu sein"));
  // With no request recorded the loop below would pass without having compared anything.
  ASSERT_FALSE(fake.Recorded().empty());
  // The password is looked for as typed and as its SHA-256 hex, the form in which the other tests
  // store ERP passwords.
  for (const auto& request : fake.Recorded()) {
    EXPECT_THAT(request.body + request.target, ::testing::Not(HasSubstr("shop-geheim-0815")));
    EXPECT_THAT(request.body, ::testing::Not(HasSubstr(sim::Sha256Hex("shop-geheim-0815"))));
  }
  // Takes back the address set at the start, so that it does not carry over to later tests.
  configurator::SetShopAddress("");
}

TEST_F(SettingsActions, ChangeDatabaseListsTheDatabasesAndReturnsTheChosenName) {
  // One step down from DEMODB to PXSHOP, then Enter.
  in.str("j\r");
  EXPECT_EQ(ChangeDatabase(), "PXSHOP");
  const std::string text = out.str();
  EXPECT_THAT(text, ::testing::StartsWith(LoginLine()));
  EXPECT_THAT(text,
              HasSubstr("Mit j k l h navigieren oder mit / suchen\n" + text::Colorize(34, "?") +
                        " Bitte wählen Sie die PROFFIX Datenbank aus: \n"));
  for (const char* name : {"DEMODB", "PXSHOP", "SCHULUNG"}) {
    EXPECT_THAT(text, HasSubstr(text::Colorize(text::kYellow, name))) << name;
  }
  EXPECT_THAT(text, HasSubstr(text::Colorize(text::kBlue, "PXSHOP")));
  EXPECT_THAT(text, EndsWith("Die Datenbank \"PXSHOP\" wurde ausgewählt.\n"));
  // The session opened for reading the list is gone once the choice returns.
  EXPECT_EQ(erprest::GetPxSessionId(), "");
}

TEST_F(SettingsActions, LeavingTheListReturnsNothing) {
  // The byte 0x03 is Ctrl-C. The cursor is already on PXSHOP by then, so the test also shows that
  // moving alone chooses nothing and the stored database stays DEMODB.
  in.str("j\x03");
  EXPECT_EQ(ChangeDatabase(), "");
  EXPECT_THAT(out.str(), EndsWith("Prompt failed ^C\n"));
  EXPECT_EQ(configurator::GetString("PROFFIX.Datenbank"), "DEMODB");
}

TEST_F(SettingsActions, FailedListShowsAnEmptyChoiceThatOnlyCtrlCLeaves) {
  configurator::Set("PROFFIX.RestApiPasswort", sim::Sha256Hex("falsch"));
  // Enter has nothing to choose in an empty list, so both presses leave it open and only the third
  // key ends it. Had Enter ended it, the output would not close with "^C".
  in.str("\r\r\x03");
  EXPECT_EQ(ChangeDatabase(), "");
  const std::string text = out.str();
  EXPECT_THAT(text,
              HasSubstr("There was an error: json: cannot unmarshal object into value of type "
                        "[]Datenbank\nEs ist ein Fehler aufgetreten: json: cannot unmarshal object "
                        "into value of type []Datenbank"));
  EXPECT_THAT(text, HasSubstr("No results"));
  EXPECT_THAT(text, EndsWith("Prompt failed ^C\n"));
}

TEST_F(SettingsActions, MissingRestApiPasswordIsAskedAndStoredBeforeTheListIsRead) {
  configurator::Set("PROFFIX.RestApiPasswort", std::string());
  // Holds the configuration file as it was when the request for the list arrived. Reading it after
  // the call would not show whether the password was stored before or after the request.
  std::string file_when_listed;
  fake.SetHook([&](const sim::HttpRequest& req) -> std::optional<sim::HttpReply> {
    if (req.path.ends_with("PRO/Datenbank")) {
      std::ifstream f("config-alltron.json");
      std::ostringstream s;
      s << f.rdbuf();
      file_when_listed = s.str();
    }
    // No reply from the hook lets the fake ERP answer as usual, so the list still arrives.
    return std::nullopt;
  });
  // The first Enter ends the password, the second takes the first database, DEMODB.
  in.str(std::string(sim::kErpApiPassword) + "\r\r");
  EXPECT_EQ(ChangeDatabase(), "DEMODB");
  EXPECT_THAT(out.str(), HasSubstr("Das Password für die REST-API wurde gespeichert.\n"));
  // The file holds the protected form, while the getter below gives back the hash of what was
  // typed.
  EXPECT_THAT(file_when_listed, HasSubstr("\"restapipasswort\": \"orvandel:protected:"));
  EXPECT_EQ(configurator::GetRestApiPassword(), sim::Sha256Hex(sim::kErpApiPassword));
  const auto rec = fake.Recorded();
  ASSERT_FALSE(rec.empty());
  // The list is the very first request, with the hash of the new password as its key; no login
  // comes before it.
  EXPECT_EQ(rec.front().target,
            "/pxapi/v2/PRO/Datenbank?key=" + sim::Sha256Hex(sim::kErpApiPassword));
}

}  // namespace
}  // namespace orvandel::menu
