/*
 * Plays scripted keystrokes through the configuration prompts and checks three things: the printed
 * text, the JSON file written, and the configuration read back from it. WithKeys swaps the console
 * for string streams while an action runs, so prompts take their keys from a string and their
 * output can be searched or compared. Answers go into a store shared by the configurator functions
 * and from there to config-alltron.json. A test that wants to see what was really saved must
 * therefore reset the store and load it again, which Restart does. Pauses go through a replaceable
 * hook, so the tests record them and do not wait.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>

#include "base/console.h"
#include "base/text.h"
#include "config_fixture.h"
#include "configurator/assistants.h"
#include "configurator/checks.h"
#include "configurator/file.h"
#include "configurator/prompts.h"
#include "configurator/record.h"
#include "files/secret.h"

namespace orvandel {
namespace {

using testing::ConfigDirTest;

// Runs an action with the keys as input and returns everything printed.
template <typename F>
std::string WithKeys(const std::string& keys, F action) {
  // Keys are raw bytes: \r is Enter, \x7f Backspace, \x03 Ctrl+C and \x04 Ctrl+D. Input that runs
  // out ends a prompt just as Ctrl+D does, so an empty string aborts whatever is asked. A hex
  // escape swallows the hex digits that follow it, which is why some key strings are split: "\x03"
  // "1600" must not become one escape.
  std::istringstream in(keys);
  std::ostringstream out, err;
  // Declared after the streams, so it is destroyed before them and the console does not keep
  // pointing at dead streams.
  console::ScopedConsole scoped(in, out, err);
  action();
  // A non-fatal check, so the caller still gets the output to examine. Messages to the user, even
  // warnings and failed prompts, are expected on the normal output.
  EXPECT_EQ(err.str(), "");
  return out.str();
}

// True when the pieces occur in the text in this order.
::testing::AssertionResult InOrder(const std::string& text,
                                   const std::vector<std::string>& pieces) {
  // Search position, moved behind each match. A piece listed twice must therefore occur twice: two
  // "Prompt failed ^C\n" entries need two aborted prompts, and overlapping matches do not count.
  std::size_t pos = 0;
  for (const auto& piece : pieces) {
    const auto found = text.find(piece, pos);
    if (found == std::string::npos) {
      return ::testing::AssertionFailure() << "missing in order: " << text::Quote(piece);
    }
    pos = found + piece.size();
  }
  return ::testing::AssertionSuccess();
}

// Replaces each protected value, quotes included, with "P", so that a whole file can be compared
// with a fixed text. A password written unprotected does not fit the pattern, stays visible and
// makes the comparison fail.
std::string MaskProtected(const std::string& file) {
  static const std::regex protected_value("\"orvandel:protected:v2:[A-Za-z0-9+/=]+\"");
  return std::regex_replace(file, protected_value, "\"P\"");
}

// Runs each test in the directory set up by the base fixture and collects the pauses the
// assistants ask for.
class AssistantTest : public ConfigDirTest {
 protected:
  void SetUp() override {
    ConfigDirTest::SetUp();
    // The hook captures this fixture, so it must not outlive it; TearDown takes it out again.
    configurator::SetSleepForTesting([this](std::chrono::nanoseconds d) { pauses_.push_back(d); });
  }
  void TearDown() override {
    // Removed before the base class tears down, while pauses_ still exists.
    configurator::SetSleepForTesting(nullptr);
    ConfigDirTest::TearDown();
  }
  /// A fresh start: the store as read from the file.
  static void Restart() {
    // Without the reset, the checks could be answered from values still in memory and would prove
    // nothing about the file. setConfig returns an error that is false on success. A failing
    // ASSERT leaves only this function; the calling test goes on.
    configurator::ResetStore();
    ASSERT_FALSE(configurator::setConfig());
  }
  // Requested lengths in the order of the calls; empty means that no pause was asked for.
  std::vector<std::chrono::nanoseconds> pauses_;
};

// The digest kept for the password "geheim" typed in the first-run test. It is written out as a
// constant so that the expectation does not depend on CreateSHA256Hash itself.
const std::string kGeheimDigest =
    "addb0f5e7826c857d7376d1bd9bc33c0c544790a2eac96144a8af22b1298c940";

// Each of the seven \r ends one answer: address, port, database, user and password for PROFFIX,
// then user and password for the shop. Configure uses them all up, so the ConfigurationAssistant
// call after it has no gap to ask about.
TEST_F(AssistantTest, FirstRunAsksSevenEntriesAndWritesThemWithTheDefaults) {
  const std::string out =
      WithKeys("https://proffix.example.ch\r1500\rdemodb\rgast\rgeheim\rmuster\rshop-pw\r", [] {
        configurator::Configure();
        configurator::ConfigurationAssistant();
      });
  EXPECT_TRUE(
      out.starts_with("Es wurde keine oder eine unvollständige Konfiguration gefunden. \n"
                      " Keine Konfigurationseinträge zu Dokumenten gefunden. \n"
                      "Der Assistent für die Konfiguration wird gestartet: \n\n"));
  EXPECT_TRUE(InOrder(
      out, {"Bitte geben Sie die URL / Adresse der PROFFIX REST-API ein",
            "Die URL https://proffix.example.ch wurde gespeichert.\n",
            "Der Port 1500 wurde gespeichert.\n", "Die Datenbank DEMODB wurde gespeichert.\n",
            "Der Benutzer GAST wurde gespeichert.\n", "Das Password wurde gespeichert.\n",
            "Der Benutzer MUSTER für Alltron wurde gespeichert.\n",
            "Das Password für Alltron wurde gespeichert.\n"}));
  EXPECT_TRUE(out.ends_with("Das Password für Alltron wurde gespeichert.\n"));  // gap: silent
  EXPECT_EQ(out.find("geheim"), std::string::npos);
  EXPECT_EQ(out.find("shop-pw"), std::string::npos);
  // The five-second pause belongs to the gap assistant's message about missing default entries;
  // here the first run has already written them.
  EXPECT_TRUE(pauses_.empty());

  const std::string file = ReadFile();
  // Comparing the whole file also pins what is easy to change by accident: the sorted keys, user
  // and database names in capitals, the port as a string but the account and tax code as numbers,
  // and no "restapipasswort" entry, since that was not asked.
  EXPECT_EQ(MaskProtected(file),
            "{\n"
            "  \"alltron\": {\n"
            "    \"benutzer\": \"MUSTER\",\n"
            "    \"passwort\": \"P\"\n"
            "  },\n"
            "  \"proffix\": {\n"
            "    \"benutzer\": \"GAST\",\n"
            "    \"datenbank\": \"DEMODB\",\n"
            "    \"passwort\": \"P\",\n"
            "    \"port\": \"1500\",\n"
            "    \"url\": \"https://proffix.example.ch\"\n"
            "  },\n"
            "  \"standard\": {\n"
            "    \"artikel\": {\n"
            "      \"ertragskonto\": 7000,\n"
            "      \"steuercode\": 101\n"
            "    },\n"
            "    \"dokument\": {\n"
            "      \"adresse\": \"1\",\n"
            "      \"dokumenttyp\": \"OF\",\n"
            "      \"kondition\": \"1\",\n"
            "      \"lieferart\": \"POST\"\n"
            "    }\n"
            "  }\n"
            "}");
  EXPECT_EQ(file.find("geheim"), std::string::npos);
  EXPECT_EQ(file.find("shop-pw"), std::string::npos);
  // The PROFFIX password is stored as its digest, so looking for the typed word alone would not
  // notice a digest written without protection.
  EXPECT_EQ(file.find(kGeheimDigest), std::string::npos);

  // Reading the file back undoes the protection: the PROFFIX password comes out as a digest, the
  // shop password as it was typed.
  Restart();
  const auto config = configurator::GetConfig();
  EXPECT_EQ(config.PROFFIX.Passwort, kGeheimDigest);
  EXPECT_EQ(config.Alltron.Passwort, "shop-pw");
  // The next start finds everything and says nothing.
  EXPECT_EQ(WithKeys("",
                     [] {
                       // With no keys to read, any prompt would fail and print something, so the
                       // empty output also proves that nothing was asked.
                       configurator::Configure();
                       configurator::ConfigurationAssistant();
                     }),
            "");
}

// Ctrl+C ends the database prompt by itself, without Enter, so "gast" already belongs to the user
// prompt. With no earlier value to keep, the entry is written as an empty string.
TEST_F(AssistantTest, AbortedPromptInTheFirstRunStoresEmptyAndTheNextStartAsksTheBlockAgain) {
  const std::string first =
      WithKeys("https://proffix.example.ch\r1500\r\x03gast\rgeheim\rmuster\rshop-pw\r",
               [] { configurator::Configure(); });
  EXPECT_TRUE(InOrder(first, {"Der Port 1500 wurde gespeichert.\n", "Prompt failed ^C\n",
                              "Der Benutzer GAST wurde gespeichert.\n"}));
  EXPECT_EQ(first.find("Die Datenbank"), std::string::npos);
  EXPECT_NE(ReadFile().find("\"datenbank\": \"\""), std::string::npos);

  Restart();
  // Only the emptied entry is named. The REST API password is absent from this file and is not
  // reported, whereas an empty one would be.
  EXPECT_EQ(configurator::CheckProffixConfig().Text(),
            "Folgende Konfiguration für die PROFFIX REST-API ist fehlerhaft: [datenbank]");
  // Ctrl+C at the address keeps the stored address; the other answers replace theirs.
  const std::string second = WithKeys(
      "\x03"
      "1600\rdemo\rneu\rgeheim2\r",
      [] {
        // Configure is silent now because the file is readable; the questions come from
        // ConfigurationAssistant. One bad entry makes it ask the whole PROFFIX block again, hence
        // five answers for one gap.
        configurator::Configure();
        configurator::ConfigurationAssistant();
      });
  EXPECT_TRUE(second.starts_with("\x1b[?25l"));  // no message before the prompts
  EXPECT_TRUE(InOrder(
      second, {"Prompt failed ^C\n", "Der Port 1600 wurde gespeichert.\n",
               "Die Datenbank DEMO wurde gespeichert.\n", "Der Benutzer NEU wurde gespeichert.\n",
               "Das Password wurde gespeichert.\n"}));
  // The PROFFIX password is the last thing asked: the shop block was complete and is left alone.
  EXPECT_TRUE(second.ends_with("Das Password wurde gespeichert.\n"));
  Restart();
  const auto config = configurator::GetConfig();
  EXPECT_EQ(config.PROFFIX.URL, "https://proffix.example.ch");
  EXPECT_EQ(config.PROFFIX.Port, "1600");
  EXPECT_EQ(config.PROFFIX.Datenbank, "DEMO");
  EXPECT_EQ(config.PROFFIX.Passwort, configurator::CreateSHA256Hash("geheim2"));
  EXPECT_EQ(config.Alltron.Benutzername, "MUSTER");
  EXPECT_FALSE(configurator::CheckProffixConfig());
}

// An empty REST API password (left by an aborted prompt in an earlier version) fails the
// check; the gap assistant asks it too, so one answer ends the questions at the next start.
TEST_F(AssistantTest, GapAssistantAsksAnEmptyRestApiPasswordAndOneAnswerEndsIt) {
  // The raw string is interrupted to insert the digest. All entries are filled except
  // "restapipasswort", which is present but empty.
  LoadFile(R"({"proffix": {"url": "https://px.example.ch", "port": "1500", "benutzer": "GAST",
               "datenbank": "DEMO", "passwort": ")" +
           kGeheimDigest + R"(", "restapipasswort": ""},
               "alltron": {"benutzer": "MUSTER", "passwort": "shop-pw"},
               "standard": {"dokument": {"adresse": "1", "dokumenttyp": "OF", "kondition": "5",
                                         "lieferart": "POST"},
                            "artikel": {"steuercode": 101, "ertragskonto": 7000}}})");
  EXPECT_EQ(configurator::CheckProffixConfig().Text(),
            "Folgende Konfiguration für die PROFFIX REST-API ist fehlerhaft: [restapipasswort]");
  // Ctrl+C at each of the five prompts keeps the stored entries.
  const std::string out =
      WithKeys("\x03\x03\x03\x03\x03rest-pw\r", [] { configurator::ConfigurationAssistant(); });
  // The five aborts use up address, port, database, user and password, so "rest-pw" reaches the
  // sixth prompt, which is the one for the REST API.
  EXPECT_TRUE(InOrder(out, {"Prompt failed ^C\n", "Prompt failed ^C\n",
                            "Das Password für die REST-API wurde gespeichert.\n"}));
  Restart();
  EXPECT_FALSE(configurator::CheckProffixConfig());
  // Like the PROFFIX password, this one is kept as a digest.
  EXPECT_EQ(configurator::GetRestApiPassword(), configurator::CreateSHA256Hash("rest-pw"));
  EXPECT_EQ(configurator::GetConfig().PROFFIX.Benutzer, "GAST");
}

TEST_F(AssistantTest, AnUnreadableFileIsKeptAsTheBackupBeforeTheAssistantStarts) {
  // Four ways to be unreadable: a byte that is not valid UTF-8, JSON cut off in the middle, valid
  // JSON that is not an object, and an empty file.
  const std::string cases[] = {
      "{\"proffix\": {\"benutzer\": \"M\xfcller\", \"restapipasswort\": \"von Hand\"}}",
      "{\"proffix\": ",
      "[1, 2]",
      "",
  };
  for (const auto& content : cases) {
    // An older backup is put in place first, to show that the new one replaces it.
    WriteFile("ältere Sicherung", "config-alltron.json.bak");
    WriteFile(content);
    configurator::ResetStore();
    // No keys are given, so the prompts are aborted, yet Configure still runs to its end and
    // writes a new file with the defaults.
    const std::string out = WithKeys("", [] { configurator::Configure(); });
    EXPECT_TRUE(out.starts_with(text::TagWarning() +
                                "Die Datei config-alltron.json ist nicht lesbar; sie wurde als "
                                "config-alltron.json.bak aufbewahrt.\n"
                                "Es wurde keine oder eine unvollständige Konfiguration gefunden."))
        << out;
    // The backup must hold the same bytes as before, including the invalid one, so that entries
    // made by hand can still be recovered.
    EXPECT_EQ(ReadFile("config-alltron.json.bak"), content);
    EXPECT_NE(ReadFile().find("\"dokumenttyp\": \"OF\""), std::string::npos);  // fresh file
  }
  // A missing file is the normal first run: nothing is kept, nothing said.
  std::filesystem::remove("config-alltron.json");
  // The backup left by the last case has to go as well, or the final check would find it.
  std::filesystem::remove("config-alltron.json.bak");
  configurator::ResetStore();
  const std::string first = WithKeys("", [] { configurator::Configure(); });
  EXPECT_TRUE(first.starts_with("Es wurde keine oder eine unvollständige Konfiguration gefunden."));
  EXPECT_FALSE(std::filesystem::exists("config-alltron.json.bak"));
}

TEST_F(AssistantTest, PasswordsThatCannotBeProtectedAreNotClaimedAsSaved) {
  std::filesystem::create_directories("keys");
  // Directory and key file are restricted to their owner, which leaves the four-byte length as
  // what is wrong with the key.
  std::filesystem::permissions("keys", std::filesystem::perms::owner_all);
  WriteFile("kurz", "keys/secret.key");  // a key file of the wrong size: damaged
  std::filesystem::permissions(
      "keys/secret.key", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // One row for each prompt that takes a password, with the confirmation that must not appear when
  // protecting it fails.
  const struct {
    std::function<std::string()> ask;
    std::string confirmation;
  } cases[] = {
      {configurator::CreatePxPassword, "Das Password wurde gespeichert."},
      {configurator::CreatePxRestApiPassword, "Das Password für die REST-API wurde gespeichert."},
      {configurator::CreateAlltronPassword, "Das Password für Alltron wurde gespeichert."},
  };
  for (const auto& c : cases) {
    std::string value;
    const std::string out = WithKeys("geheim-123\r", [&] { value = c.ask(); });
    EXPECT_FALSE(value.empty());  // in force for this run
    EXPECT_EQ(out.find(c.confirmation), std::string::npos) << out;
    // The red line names the reason: the damaged key file.
    const std::string line = text::TagX() +
                             "\x1b[31mDas Passwort konnte nicht geschützt werden und wird nicht "
                             "gespeichert, nur in diesem Lauf verwendet: ";
    // The search for the path below starts at this position, so the file name must come in or
    // after the red line, not before it.
    const auto at = out.find(line);
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_NE(out.find("keys/secret.key", at), std::string::npos) << out;
  }
}

TEST_F(AssistantTest, AKeyFileThatIsGoneIsAnnouncedOnceItsPasswordsAreAskedAgain) {
  LoadFile(R"({"proffix": {"url": "https://px.example.ch", "port": "1500", "benutzer": "GAST",
               "datenbank": "DEMO", "passwort": "alt"},
               "alltron": {"benutzer": "MUSTER", "passwort": "shop-pw"},
               "standard": {"dokument": {"adresse": "1", "dokumenttyp": "OF", "kondition": "5",
                                         "lieferart": "POST"},
                            "artikel": {"steuercode": 101, "ertragskonto": 7000}}})");
  // Entered as a digest, the form the password prompt delivers, so that the file has the shape of
  // a normally saved one.
  configurator::Set("PROFFIX.Passwort", configurator::CreateSHA256Hash("alt"));
  configurator::WriteConfig();  // protected under the key file made now
  std::filesystem::remove("keys/secret.key");
  secret::SetKeyFileForTesting(dir_ + "/keys/secret.key");  // forgets the key read
  const std::string warning = text::TagWarning() +
                              "Der Schlüssel der gespeicherten Passwörter fehlt und wird neu "
                              "angelegt: die Passwörter müssen neu eingegeben werden.\n";
  // The file itself is intact, but its protected passwords can no longer be read. The warning is
  // the whole output: Configure neither asks anything nor moves the file away.
  configurator::ResetStore();
  EXPECT_EQ(WithKeys("", [] { configurator::Configure(); }), warning);
  // Four aborts keep address, port, database and user; the fifth prompt takes the new PROFFIX
  // password. The shop pair is asked too, because its password was lost with the same key.
  const std::string asked = WithKeys("\x03\x03\x03\x03neu-pw\rmuster\rshop-neu\r",
                                     [] { configurator::ConfigurationAssistant(); });
  EXPECT_TRUE(InOrder(asked, {"Das Password wurde gespeichert.\n",
                              "Das Password für Alltron wurde gespeichert.\n"}));
  // The new answers were saved under the new key, so the next start can read them and has nothing
  // to announce.
  configurator::ResetStore();
  EXPECT_EQ(WithKeys("", [] { configurator::Configure(); }), "");  // once
  EXPECT_EQ(configurator::GetConfig().PROFFIX.Passwort, configurator::CreateSHA256Hash("neu-pw"));
}

TEST_F(AssistantTest, GapAssistantAddsAMissingRevenueAccountAfterItsMessageAndPause) {
  LoadFile(R"({"proffix": {"url": "https://px.example.ch", "port": "1500", "benutzer": "GAST",
               "datenbank": "DEMO", "passwort": ")" +
           kGeheimDigest + R"("},
               "alltron": {"benutzer": "MUSTER", "passwort": "shop-pw"},
               "standard": {"dokument": {"adresse": "1", "dokumenttyp": "OF", "kondition": "5",
                                         "lieferart": "POST"},
                            "artikel": {"steuercode": 101}}})");
  // No keys are needed: a missing default entry is filled in without a question.
  const std::string out = WithKeys("", [] {
    configurator::Configure();
    configurator::ConfigurationAssistant();
  });
  EXPECT_EQ(out, "Keine Konfigurationseinträge zu Artikeln gefunden." + text::TagInfo() +
                     "Wir setzten nun noch einige Standardeinträge im config-alltron.json "
                     "File... \n");
  // Exactly one pause, recorded by the hook, so the test does not really take five seconds.
  EXPECT_EQ(pauses_, std::vector<std::chrono::nanoseconds>{std::chrono::seconds(5)});
  Restart();
  const auto config = configurator::GetConfig();
  // Only the missing account is filled with its default. The tax code stays, and "kondition", a
  // string in the file, is read as the number 5 and not reset to the default 1.
  EXPECT_EQ(config.Standard.Artikel.Ertragskonto, 7000);
  EXPECT_EQ(config.Standard.Artikel.Steuercode, 101);
  EXPECT_EQ(config.Standard.Dokument.Konditition, 5);
  EXPECT_EQ(config.Alltron.Passwort, "shop-pw");
  EXPECT_EQ(ReadFile().find("shop-pw"), std::string::npos);  // protected on this write
}

TEST_F(AssistantTest, GapAssistantAsksTheShopPairWhenItHasAnEmptyEntry) {
  LoadFile(R"({"proffix": {"url": "u", "port": "1", "benutzer": "b", "datenbank": "d",
                           "passwort": "p"},
               "alltron": {"benutzer": "", "passwort": "alt-pw"},
               "standard": {"dokument": {"adresse": "1", "dokumenttyp": "OF", "kondition": "1",
                                         "lieferart": "POST"},
                            "artikel": {"steuercode": 101, "ertragskonto": 7000}}})");
  // "ab" and Enter is refused as too short, but the text stays in the line, so "c" completes it to
  // "abc", which is stored as ABC. Ctrl+D then aborts the password prompt and the old password is
  // kept.
  const std::string out = WithKeys("ab\rc\r\x04", [] { configurator::ConfigurationAssistant(); });
  EXPECT_EQ(out.find("PROFFIX"), std::string::npos);  // the ERP block is complete
  EXPECT_EQ(out.find("INFO"), std::string::npos);
  EXPECT_TRUE(
      InOrder(out, {">>", "Der Benutzername muss mindestens 3 Zeichen haben.",
                    "Der Benutzer ABC für Alltron wurde gespeichert.\n", "Prompt failed ^D\n"}));
  EXPECT_EQ(configurator::GetAlltronUser(), "ABC");
  EXPECT_EQ(configurator::GetAlltronPassword(), "alt-pw");
}

TEST_F(AssistantTest, CredentialChangesStoreEachAnswerAndKeepWhatAnAbortedPromptWouldEmpty) {
  LoadFile(R"({"proffix": {"benutzer": "ALT", "passwort": "altdigest"},
               "alltron": {"benutzer": "SHOPALT", "passwort": "shopalt"}})");
  // The passwords loaded here are in plain text and a write would protect them, so an unchanged
  // file shows that none took place.
  const std::string before = ReadFile();
  const std::string aborted = WithKeys("\x03\x04", [] { configurator::ChangeUser(); });
  EXPECT_TRUE(InOrder(aborted, {"Prompt failed ^C\n", "Prompt failed ^D\n"}));
  EXPECT_EQ(ReadFile(), before);  // nothing to write
  EXPECT_EQ(configurator::GetConfig().PROFFIX.Benutzer, "ALT");
  EXPECT_EQ(configurator::GetConfig().PROFFIX.Passwort, "altdigest");

  const std::string changed = WithKeys("neu\rpw\r", [] { configurator::ChangeUser(); });
  EXPECT_TRUE(InOrder(
      changed, {"Der Benutzer NEU wurde gespeichert.\n", "Das Password wurde gespeichert.\n"}));
  // Only the user prompt is aborted. The new password must be saved while SHOPALT stays, so each
  // answer is stored independently of the other.
  WithKeys("\x03neues-pw\r", [] { configurator::ChangeAlltron(); });
  Restart();
  const auto config = configurator::GetConfig();
  EXPECT_EQ(config.PROFFIX.Benutzer, "NEU");
  EXPECT_EQ(config.PROFFIX.Passwort, configurator::CreateSHA256Hash("pw"));
  EXPECT_EQ(config.Alltron.Benutzername, "SHOPALT");
  EXPECT_EQ(config.Alltron.Passwort, "neues-pw");
}

// The keys also cover editing. In "12a\x7f\r" Backspace removes the letter and leaves 12. For the
// database, "d" is refused on Enter, deleted and replaced by "däb". Capitals must work for umlauts
// too, as in DÄB and MÜLLER.
TEST_F(AssistantTest, PromptsReturnTheirValueAfterTheConfirmationOrEmptyAfterAFailure) {
  const struct {
    std::string (*create)();
    std::string keys;
    std::string value;
    // For the last two rows this is the failure message. Text typed before Ctrl+C is dropped, so
    // "ab\x03" returns an empty value.
    std::string confirmation;
  } cases[] = {
      {configurator::CreatePxUrl, "https://px.example.ch\r", "https://px.example.ch",
       "Die URL https://px.example.ch wurde gespeichert.\n"},
      {configurator::CreatePxPort, "12a\x7f\r", "12", "Der Port 12 wurde gespeichert.\n"},
      {configurator::CreatePxDatabase,
       "d\r\x7f"
       "däb\r",
       "DÄB", "Die Datenbank DÄB wurde gespeichert.\n"},
      {configurator::CreatePxUser, "gä\r", "GÄ", "Der Benutzer GÄ wurde gespeichert.\n"},
      {configurator::CreatePxPassword, "ab\r", configurator::CreateSHA256Hash("ab"),
       "Das Password wurde gespeichert.\n"},
      {configurator::CreatePxRestApiPassword, "ab\r", configurator::CreateSHA256Hash("ab"),
       "Das Password für die REST-API wurde gespeichert.\n"},
      {configurator::CreateAlltronUser, "müller\r", "MÜLLER",
       "Der Benutzer MÜLLER für Alltron wurde gespeichert.\n"},
      {configurator::CreateAlltronPassword, "abc\r", "abc",
       "Das Password für Alltron wurde gespeichert.\n"},
      {configurator::CreatePxUser, "ab\x03", "", "Prompt failed ^C\n"},
      {configurator::CreatePxPassword, "", "", "Prompt failed ^D\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.confirmation);
    std::string value;
    const std::string out = WithKeys(c.keys, [&] { value = c.create(); });
    EXPECT_EQ(value, c.value);
    // Checks the end of the output, so nothing may be printed after the confirmation or the
    // failure.
    EXPECT_TRUE(out.ends_with(c.confirmation)) << text::Quote(out);
  }
  // Masked prompts never show what was typed.
  const std::string out = WithKeys("xyz\r", [] { configurator::CreateAlltronPassword(); });
  EXPECT_EQ(out.find("xyz"), std::string::npos);
  EXPECT_NE(out.find("***"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists("config-alltron.json"));  // prompts store nothing
}

// Anything but one y or Y counts as no, including "yes", a bare Enter, Ctrl+C and input that has
// ended.
TEST_F(AssistantTest, AlsoChangeUserPwIsTrueOnlyForASingleY) {
  const struct {
    const char* keys;
    bool want;
  } cases[] = {{"y\r", true}, {"Y\r", true},   {"yes\r", false}, {"n\r", false},
               {"\r", false}, {"\x03", false}, {"", false}};
  for (const auto& c : cases) {
    // Starts as the opposite of the expected answer, so the check fails if the action never sets
    // it.
    bool got = !c.want;
    const std::string out = WithKeys(c.keys, [&] { got = configurator::AlsoChangeUserPw(); });
    EXPECT_EQ(got, c.want) << text::Quote(c.keys);
    EXPECT_NE(out.find("Möchten Sie den Benutzer / Passwort für die REST-API anpassen?"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace orvandel
