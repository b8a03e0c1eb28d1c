/*
 * Follows configuration entries from the store to config-alltron.json and back: layout, key case,
 * sealing of the secrets, failed writes and file modes. Tests usually fill the store with Set or
 * LoadFile, trigger a write through WriteConfig, ConfigDefault or a setter, and then compare the
 * file. ResetStore followed by setConfig stands for a new program start, so whatever is read
 * afterwards came from the file. The key file path and the shop address are process-wide as well;
 * the fixture restores the first, and tests that set the second clear it themselves.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <sodium.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <sstream>

#include "base/base64.h"
#include "base/console.h"
#include "config_fixture.h"
#include "configurator/checks.h"
#include "configurator/file.h"
#include "configurator/prompts.h"
#include "configurator/record.h"
#include "configurator/store.h"
#include "files/secret.h"

namespace orvandel {
namespace {

using configurator::GetConfig;
using configurator::GetSection;
using configurator::GetString;
using configurator::Set;
using testing::ConfigDirTest;

// Replaces each protected value in the file by "P" and collects the protected texts.
std::string MaskProtected(const std::string& file, std::vector<std::string>* found = nullptr) {
  // Only the v2 form matches. A value still in the v1 form, in plain text or empty stays visible
  // in the masked text, so a "P" in an expected layout also proves which form was written.
  static const std::regex protected_value("\"orvandel:protected:v2:([A-Za-z0-9+/=]+)\"");
  if (found) {
    for (std::sregex_iterator it(file.begin(), file.end(), protected_value), end; it != end; ++it) {
      // The whole match is kept, including the prefix and the surrounding quotes.
      found->push_back(it->str());
    }
  }
  return std::regex_replace(file, protected_value, "\"P\"");
}

// Fills the store with both logins. Tests that need the file call WriteConfig or ConfigDefault
// afterwards.
void SetSevenEntries() {
  Set("PROFFIX.URL", std::string("https://proffix.example.ch"));
  Set("PROFFIX.Port", std::string("999"));
  Set("PROFFIX.Datenbank", std::string("DEMODB"));
  Set("PROFFIX.Benutzer", std::string("GAST"));
  // This entry holds the hex digest of the password, whereas the Alltron password below is kept as
  // its own text. Tests that look for leaked secrets therefore search for the digest here and for
  // the text there.
  Set("PROFFIX.Passwort", configurator::CreateSHA256Hash("geheim"));
  Set("Alltron.Benutzer", std::string("MUSTER"));
  Set("Alltron.Passwort", std::string("shop-passwort"));
}

using StoreFileTest = ConfigDirTest;

// Covers one full round: entries set by the program, defaults added, the file written, then
// everything read back after a restart. The names are set in mixed case but appear in lower case
// and sorted at each level.
TEST_F(StoreFileTest, WritesSortedLowerCaseLayoutWithProtectedSecretsAndDefaults) {
  ::umask(022);
  SetSevenEntries();
  configurator::ConfigDefault();

  const std::string file = ReadFile();
  std::vector<std::string> secrets;
  EXPECT_EQ(MaskProtected(file, &secrets),
            "{\n"
            "  \"alltron\": {\n"
            "    \"benutzer\": \"MUSTER\",\n"
            "    \"passwort\": \"P\"\n"
            "  },\n"
            "  \"proffix\": {\n"
            "    \"benutzer\": \"GAST\",\n"
            "    \"datenbank\": \"DEMODB\",\n"
            "    \"passwort\": \"P\",\n"
            "    \"port\": \"999\",\n"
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
  EXPECT_EQ(secrets.size(), 2u);
  // The masked layout already shows two sealed values; these searches make sure that neither
  // secret also appears in the clear somewhere else in the file.
  EXPECT_EQ(file.find("shop-passwort"), std::string::npos);
  EXPECT_EQ(file.find(configurator::CreateSHA256Hash("geheim")), std::string::npos);

  struct stat st {};
  ASSERT_EQ(::stat("config-alltron.json", &st), 0);
  // The umask is set at the start of the test because the mode of a new file depends on it: 0666
  // less 022 is 0644. Without it the result would vary with the environment of the test run.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // The keys folder comes from the fixture's key path and appears once a secret has been sealed.
  // Anything further in the list would be a leftover of the write.
  EXPECT_EQ(Files(), (std::vector<std::string>{"config-alltron.json", "keys"}));

  // A fresh start reads the plain values back.
  configurator::ResetStore();
  ASSERT_FALSE(configurator::setConfig());
  const auto config = GetConfig();
  // The literal is the digest that SetSevenEntries stored for "geheim", so opening the sealed
  // value gives back exactly what was set, without hashing again.
  EXPECT_EQ(config.PROFFIX.Passwort,
            "addb0f5e7826c857d7376d1bd9bc33c0c544790a2eac96144a8af22b1298c940");
  EXPECT_EQ(config.Alltron.Passwort, "shop-passwort");
  EXPECT_EQ(configurator::GetAlltronPassword(), "shop-passwort");
  EXPECT_EQ(config.Standard.Artikel.Ertragskonto, 7000);
  EXPECT_EQ(config.Standard.Dokument.Lieferart, "POST");
}

// Entries the program does not know must survive a rewrite, because users may keep their own in
// the file. Lookups ignore case, and so do the typed fields.
TEST_F(StoreFileTest, HandWrittenMixedCaseFileComesBackInLowerCaseWithUnknownEntriesKept) {
  LoadFile(R"({
    "PROFFIX": {"URL": "https://px.example.ch", "Port": 999, "Benutzer": "GAST",
                "Notiz": "<a & b>", "Leer": null},
    "Standard": {"Dokument": {"Kondition": "5"}, "Artikel": {"SteuerCode": "101"}},
    "Zusatz": [1, "x", null, {"A": 1}], "Aktiv": true, "Faktor": 1.5, "Rund": 7000.0,
    "Gross": 18446744073709551615, "Ä": "ü"
  })");

  const auto config = GetConfig();
  EXPECT_EQ(config.PROFFIX.URL, "https://px.example.ch");
  EXPECT_EQ(config.PROFFIX.Port, "999");
  EXPECT_EQ(config.Standard.Dokument.Konditition, 5);
  EXPECT_EQ(config.Standard.Artikel.Steuercode, 101);
  EXPECT_EQ(GetString("proffix.url"), "https://px.example.ch");
  EXPECT_EQ(GetString("PROFFIX.Url"), "https://px.example.ch");

  // Setting one entry is enough to write the whole file, which is how the unknown entries get
  // compared below.
  configurator::SetNewDatabase("DEMODB");
  EXPECT_EQ(ReadFile(),
            "{\n"
            "  \"aktiv\": true,\n"
            "  \"faktor\": 1.5,\n"
            "  \"gross\": 18446744073709551615,\n"
            "  \"proffix\": {\n"
            "    \"benutzer\": \"GAST\",\n"
            "    \"datenbank\": \"DEMODB\",\n"
            "    \"notiz\": \"\\u003ca \\u0026 b\\u003e\",\n"
            "    \"port\": 999,\n"
            "    \"url\": \"https://px.example.ch\"\n"
            "  },\n"
            "  \"rund\": 7000,\n"
            "  \"standard\": {\n"
            "    \"artikel\": {\n"
            "      \"steuercode\": \"101\"\n"
            "    },\n"
            "    \"dokument\": {\n"
            "      \"kondition\": \"5\"\n"
            "    }\n"
            "  },\n"
            "  \"zusatz\": [\n"
            "    1,\n"
            "    \"x\",\n"
            "    null,\n"
            "    {\n"
            "      \"A\": 1\n"
            "    }\n"
            "  ],\n"
            "  \"ä\": \"ü\"\n"
            "}");
}

// A secret in plain text is accepted when read and sealed with the next write, so a file from
// before the sealing needs no separate conversion step.
TEST_F(StoreFileTest, PlainSecretFromAnOlderFileIsProtectedAtTheNextWrite) {
  const std::string digest = configurator::CreateSHA256Hash("geheim");
  LoadFile(R"({"proffix": {"passwort": ")" + digest +
           R"(", "restapipasswort": ""}, "alltron": {"passwort": "klartext"}})");
  EXPECT_EQ(GetConfig().PROFFIX.Passwort, digest);
  EXPECT_EQ(configurator::GetAlltronPassword(), "klartext");

  configurator::WriteConfig();
  const std::string file = ReadFile();
  std::vector<std::string> secrets;
  // The empty restapipasswort stays an empty text. Sealing it would hide from a reader of the file
  // that nothing is set.
  EXPECT_EQ(MaskProtected(file, &secrets),
            "{\n  \"alltron\": {\n    \"passwort\": \"P\"\n  },\n  \"proffix\": {\n"
            "    \"passwort\": \"P\",\n    \"restapipasswort\": \"\"\n  }\n}");
  EXPECT_EQ(secrets.size(), 2u);
  EXPECT_EQ(file.find("klartext"), std::string::npos);
  EXPECT_EQ(file.find(digest), std::string::npos);

  // The same secrets must come back from the sealed form, which shows that sealing changed only
  // how they are stored.
  configurator::ResetStore();
  ASSERT_FALSE(configurator::setConfig());
  EXPECT_EQ(GetConfig().PROFFIX.Passwort, digest);
  EXPECT_EQ(GetConfig().Alltron.Passwort, "klartext");
  EXPECT_EQ(configurator::GetRestApiPassword(), "");
}

// Two ways to fail are covered: a well-formed value sealed under another key, and a v1 value whose
// payload "!!" is not Base64. Both read as empty instead of stopping the load.
TEST_F(StoreFileTest, ProtectedValueThatCannotBeOpenedReadsAsEmptyAndIsAskedAgain) {
  // This has to run before the key path changes, so that the value is sealed under the first key
  // and cannot be opened with the second.
  auto [foreign, err] = secret::Protect("von-anderem-benutzer");
  ASSERT_FALSE(err);
  secret::SetKeyFileForTesting(dir_ + "/other-user/secret.key");  // another user's key
  LoadFile(R"({"proffix": {"url": "u", "port": "1", "benutzer": "b", "datenbank": "d",
               "passwort": ")" +
           foreign + R"("}, "alltron": {"passwort": "orvandel:protected:v1:!!"}})");
  EXPECT_EQ(GetConfig().PROFFIX.Passwort, "");
  EXPECT_EQ(GetConfig().Alltron.Passwort, "");
  // The other four entries are filled, so only the unopened password is listed; the check sees the
  // value after opening, not the text in the file.
  EXPECT_EQ(configurator::CheckProffixConfig().Text(),
            "Folgende Konfiguration für die PROFFIX REST-API ist fehlerhaft: [passwort]");
  EXPECT_EQ(configurator::CheckAlltronConfig().Text(),
            "Folgende Standardwerte für Alltron müssen gesetzt werden: [passwort]");
  // Written back as it was until the user enters a new one.
  configurator::WriteConfig();
  EXPECT_NE(ReadFile().find(foreign), std::string::npos);
}

// The file's secrets after one write with the seven entries and the REST API password, as
// JSON to change by hand.
nlohmann::json SealedFile() {
  // The shop address must be in place before the write, because the shop password is sealed for
  // that address. The ERP passwords are sealed for the PROFFIX URL and port, which SetSevenEntries
  // supplies.
  configurator::SetShopAddress("https://shop.example.ch");
  SetSevenEntries();
  Set("PROFFIX.RestApiPasswort", configurator::CreateSHA256Hash("rest"));
  configurator::WriteConfig();
  std::ifstream in("config-alltron.json", std::ios::binary);
  return nlohmann::json::parse(in);
}

// Reads the file as at start-up and returns what reading the three secrets printed.
std::string Restart(const nlohmann::json& file, configurator::Config& config) {
  // The temporary stream closes at the end of the statement, so the text is on disk before
  // setConfig reads it.
  std::ofstream("config-alltron.json", std::ios::binary) << file.dump(2);
  configurator::ResetStore();
  // EXPECT is used because ASSERT macros need a function that returns void.
  EXPECT_FALSE(configurator::setConfig());
  std::istringstream in;
  std::ostringstream out, err;
  console::ScopedConsole scoped(in, out, err);
  // The first read opens the secrets and prints any warnings. The reads that follow would repeat
  // them in the output if a warning were not limited to once per start.
  config = GetConfig();
  (void)GetConfig();  // a second read tells nothing new
  (void)configurator::CheckProffixConfig();
  (void)configurator::GetRestApiPassword();
  (void)configurator::GetAlltronPassword();
  EXPECT_EQ(err.str(), "");
  return out.str();
}

// A sealed value is tied to its entry and to the address it is meant for. Each case changes one of
// these by hand and lists what still opens, together with the exact warnings.
TEST_F(StoreFileTest, SecretMovedToAnotherEntryOrAddressDoesNotOpenAndIsAskedAgain) {
  const std::string digest = configurator::CreateSHA256Hash("geheim");
  const std::string rest = configurator::CreateSHA256Hash("rest");
  // The expected warnings are put together from this start, the name of the entry with its
  // address, and the common end below.
  const std::string warn = "\x1b[33mWARNUNG\t\x1b[0mDas gespeicherte ";
  const std::string tail =
      " (oder wurde von einem anderen Benutzer geschützt) und wird neu "
      "abgefragt.\n";
  struct Case {
    const char* name;
    std::function<void(nlohmann::json&)> edit;
    std::string shop;  // the shop the program is built for
    std::string erp_password, rest_password, shop_password, printed;
  };
  const Case cases[] = {
      {"as written", [](auto&) {}, "https://shop.example.ch", digest, rest, "shop-passwort", ""},
      {"shop password moved into the ERP password entry",
       [](auto& f) { f["proffix"]["passwort"] = f["alltron"]["passwort"]; },
       "https://shop.example.ch", "", rest, "shop-passwort",
       warn +
           "PROFFIX-Passwort passt nicht zu diesem Eintrag oder zur PROFFIX-Adresse "
           "https://proffix.example.ch:999" +
           tail},
      {"ERP password moved into the REST API password entry",
       [](auto& f) { f["proffix"]["restapipasswort"] = f["proffix"]["passwort"]; },
       "https://shop.example.ch", digest, "", "shop-passwort",
       warn +
           "REST-API-Passwort passt nicht zu diesem Eintrag oder zur PROFFIX-Adresse "
           "https://proffix.example.ch:999" +
           tail},
      {"ERP address changed by hand",
       [](auto& f) { f["proffix"]["url"] = "https://proffix.evil.ch"; }, "https://shop.example.ch",
       "", "", "shop-passwort",
       warn +
           "PROFFIX-Passwort passt nicht zu diesem Eintrag oder zur PROFFIX-Adresse "
           "https://proffix.evil.ch:999" +
           tail + warn +
           "REST-API-Passwort passt nicht zu diesem Eintrag oder zur PROFFIX-Adresse "
           "https://proffix.evil.ch:999" +
           tail},
      {"ERP port changed by hand", [](auto& f) { f["proffix"]["port"] = "8443"; },
       "https://shop.example.ch", "", "", "shop-passwort",
       warn +
           "PROFFIX-Passwort passt nicht zu diesem Eintrag oder zur PROFFIX-Adresse "
           "https://proffix.example.ch:8443" +
           tail + warn +
           "REST-API-Passwort passt nicht zu diesem Eintrag oder zur PROFFIX-Adresse "
           "https://proffix.example.ch:8443" +
           tail},
      {"program built for another shop", [](auto&) {}, "https://shop.evil.ch", digest, rest, "",
       warn +
           "Alltron-Passwort passt nicht zu diesem Eintrag oder zur Shop-Adresse "
           "https://shop.evil.ch" +
           tail},
  };
  // Sealed once and copied for each case, so the edits do not add up.
  const nlohmann::json written = SealedFile();
  for (const auto& c : cases) {
    nlohmann::json file = written;
    c.edit(file);
    // The address is not part of the store: it survives the reset inside Restart and so must be
    // set for each case before it.
    configurator::SetShopAddress(c.shop);
    configurator::Config config;
    EXPECT_EQ(Restart(file, config), c.printed) << c.name;
    EXPECT_EQ(config.PROFFIX.Passwort, c.erp_password) << c.name;
    EXPECT_EQ(config.PROFFIX.RestApiPasswort, c.rest_password) << c.name;
    EXPECT_EQ(config.Alltron.Passwort, c.shop_password) << c.name;
    // An entry that does not open is empty, so the gap assistant asks for it again.
    EXPECT_EQ(static_cast<bool>(configurator::CheckProffixConfig()),
              c.erp_password.empty() || c.rest_password.empty())
        << c.name;
    // The PROFFIX check above fails if either ERP secret is empty, this one only for the shop
    // password.
    EXPECT_EQ(static_cast<bool>(configurator::CheckAlltronConfig()), c.shop_password.empty())
        << c.name;
  }
  // Cleared by hand, as the fixture does not reset the shop address and later tests would
  // otherwise inherit it.
  configurator::SetShopAddress("");
}

// Values in the v1 form carry no tie to an entry or address, so they open anywhere; the next write
// replaces them by the v2 form, which does.
TEST_F(StoreFileTest, ValueOfTheEarlierFormOpensAndIsSealedBoundAtTheNextWrite) {
  configurator::SetShopAddress("https://shop.example.ch");
  ASSERT_FALSE(secret::Protect("x").error);  // makes the key file
  // The earlier form: secretbox under the same key, without associated data.
  std::ifstream key_in(dir_ + "/keys/secret.key", std::ios::binary);
  const std::string key((std::istreambuf_iterator<char>(key_in)), {});
  // The key file holds the raw key, and secretbox needs exactly 32 bytes; a shorter one would make
  // the calls below read past its end.
  ASSERT_EQ(key.size(), 32u);
  // Builds a v1 value by hand: nonce, authentication tag and ciphertext in one buffer, then Base64
  // behind the prefix.
  auto earlier = [&key](const std::string& plain) {
    // 24 bytes of nonce, 16 of tag and the length of the text: "shop-passwort" has 13 bytes, which
    // makes 53.
    std::string sealed(24 + 16 + plain.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    randombytes_buf(nonce, 24);
    // Writes the tag and then the ciphertext directly after the nonce, filling the buffer to its
    // end.
    crypto_secretbox_easy(nonce + 24, reinterpret_cast<const unsigned char*>(plain.data()),
                          plain.size(), nonce, reinterpret_cast<const unsigned char*>(key.data()));
    return "orvandel:protected:v1:" + base64::Encode(sealed);
  };
  const std::string digest = configurator::CreateSHA256Hash("geheim");
  LoadFile(R"({"alltron": {"passwort": ")" + earlier("shop-passwort") +
           R"("}, "proffix": {"passwort": ")" + earlier(digest) +
           R"(", "port": "999", "url": "https://proffix.example.ch"}})");
  EXPECT_EQ(GetConfig().PROFFIX.Passwort, digest);
  EXPECT_EQ(GetConfig().Alltron.Passwort, "shop-passwort");

  configurator::WriteConfig();
  std::vector<std::string> sealed;
  // Both values show as "P", which the mask gives only to the v2 form, so the write has sealed
  // them anew.
  EXPECT_EQ(MaskProtected(ReadFile(), &sealed),
            "{\n  \"alltron\": {\n    \"passwort\": \"P\"\n  },\n  \"proffix\": {\n"
            "    \"passwort\": \"P\",\n    \"port\": \"999\",\n"
            "    \"url\": \"https://proffix.example.ch\"\n  }\n}");
  ASSERT_EQ(sealed.size(), 2u);
  // Now bound: the ERP password no longer opens in the shop password's entry.
  nlohmann::json file = nlohmann::json::parse(ReadFile());
  configurator::Config config;
  // With entry and address unchanged, the new values open without a warning.
  EXPECT_EQ(Restart(file, config), "");
  EXPECT_EQ(config.PROFFIX.Passwort, digest);
  EXPECT_EQ(config.Alltron.Passwort, "shop-passwort");
  // Puts a valid value into the wrong entry. In the v1 form it would still have opened there.
  file["alltron"]["passwort"] = file["proffix"]["passwort"];
  (void)Restart(file, config);
  EXPECT_EQ(config.Alltron.Passwort, "");
  // Written again as it is: a bound value is not sealed anew at every write.
  configurator::WriteConfig();
  // The stored text is compared, not the opened value, so sealing again under a new nonce would be
  // noticed even though the password is the same.
  EXPECT_EQ(nlohmann::json::parse(ReadFile())["proffix"]["passwort"], file["proffix"]["passwort"]);
  configurator::SetShopAddress("");
}

// A key file with mode 0644 is refused for both directions: stored secrets read as empty and new
// ones are not sealed. The program goes on running and tells the user how to correct the mode.
TEST_F(StoreFileTest, KeyFileReadableByOthersSealsAndOpensNothingAndSaysSo) {
  auto [sealed, err] = secret::Protect("x");
  ASSERT_FALSE(err);
  const std::string key = dir_ + "/keys/secret.key";
  SetSevenEntries();
  configurator::WriteConfig();
  // The mode changes only after the file was written, so it holds secrets that were properly
  // sealed with this very key.
  ASSERT_EQ(::chmod(key.c_str(), 0644), 0);
  secret::SetKeyFileForTesting(key);  // as at the next start

  const std::string red = "\x1b[31mX\t\x1b[0mDie Schlüsseldatei " + key +
                          " ist für andere lesbar oder beschreibbar (Modus 0644): mit ihr werden "
                          "keine Passwörter geschützt oder geöffnet; bitte mit chmod 600 nur dem "
                          "Benutzer erlauben\n";
  configurator::ResetStore();
  ASSERT_FALSE(configurator::setConfig());
  std::istringstream in;
  std::ostringstream out, err_out;
  {
    // The load above is outside the capture, so the message expected below has to come from
    // reading or setting a secret.
    console::ScopedConsole scoped(in, out, err_out);
    EXPECT_EQ(GetConfig().PROFFIX.Passwort, "");
    EXPECT_EQ(GetConfig().Alltron.Passwort, "");
    configurator::SetAlltronPassword("neu-geheim");
  }
  EXPECT_EQ(out.str(), red);  // once, however often the key is needed
  // Nothing new is sealed with it: the entry is written empty, the value kept for this run.
  EXPECT_EQ(nlohmann::json::parse(ReadFile())["alltron"]["passwort"], "");
  EXPECT_EQ(configurator::GetAlltronPassword(), "neu-geheim");
}

TEST(PlainHttpWarning, OnlyForAnUnencryptedErpAddress) {
  const std::string line =
      "\x1b[33mWARNUNG\t\x1b[0mDie PROFFIX-Adresse beginnt mit http://: "
      "Benutzer und Passwort gehen unverschlüsselt über das Netz.\n";
  const struct {
    const char* url;
    std::string want;
  } cases[] = {
      {"http://proffix.example.ch", line}, {"HTTP://proffix.example.ch", line},
      {"https://proffix.example.ch", ""},  {"", ""},
      {"httpx://proffix.example.ch", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(configurator::PlainHttpWarning(c.url), c.want) << c.url;
}

// A new secret that cannot be sealed is written as an empty entry. One that was already plain in
// the file is left as it was, so the user does not lose it.
TEST_F(StoreFileTest, WithoutAUsableKeyNoNewSecretIsWrittenInTheClear) {
  // A regular file stands where the key's folder would have to be, so creating the folder fails
  // whatever rights the test runs with.
  WriteFile("kein Ordner", "blocker");
  secret::SetKeyFileForTesting(dir_ + "/blocker/secret.key");  // the key cannot be created
  LoadFile(R"({"proffix": {"passwort": "alt-im-klartext"}})");
  configurator::SetAlltronPassword("neu-geheim");
  EXPECT_EQ(ReadFile(),
            "{\n  \"alltron\": {\n    \"passwort\": \"\"\n  },\n  \"proffix\": {\n"
            "    \"passwort\": \"alt-im-klartext\"\n  }\n}");
  EXPECT_EQ(configurator::GetAlltronPassword(), "neu-geheim");  // in force for this run
}

// Entries set by the program lie over those of the file: url changes from "alt" to "neu", while
// entries that were not set still show the file's values.
TEST_F(StoreFileTest, ProgramEntriesReplaceFileEntriesAndSectionsListDirectChildren) {
  LoadFile(R"({"proffix": {"url": "alt", "port": 80, "tls": true,
               "inner": {"x": "y"}, "faktor": 0.000001}})");
  Set("Proffix.URL", std::string("neu"));
  // Adds z inside the existing section without hiding x, so the two sources are merged entry by
  // entry and not section by section.
  Set("PROFFIX.Inner.Z", std::int64_t{7});
  EXPECT_EQ(GetString("PROFFIX.URL"), "neu");
  EXPECT_EQ(GetString("proffix.inner.x"), "y");
  EXPECT_EQ(GetString("proffix.inner.z"), "7");
  EXPECT_EQ(GetString("proffix.fehlt"), "");
  EXPECT_EQ(GetString("proffix"), "");
  // Only direct children appear, sorted by name. The subsection inner is listed with an empty text
  // and its own entries are left out; numbers and booleans come as text.
  EXPECT_EQ(
      GetSection("PROFFIX"),
      (std::vector<std::pair<std::string, std::string>>{
          {"faktor", "0.000001"}, {"inner", ""}, {"port", "80"}, {"tls", "true"}, {"url", "neu"}}));
  EXPECT_TRUE(GetSection("fehlt").empty());
  // A plain value has no children, so it gives an empty list just like a name that does not exist.
  EXPECT_TRUE(GetSection("proffix.url").empty());
}

// Each kind of unreadable file gives an error and an empty store. Valid JSON is not enough: an
// array or a text at the top level is refused because only an object can hold sections.
TEST_F(StoreFileTest, UnreadableFilesLeaveTheStoreEmptyAndAreReplacedWhole) {
  const struct {
    const char* name;
    const char* content;  // nullptr: no file
  } cases[] = {
      {"missing", nullptr},
      {"empty", ""},
      {"not JSON", "{\"proffix\": {\"url\": \"x\""},
      {"array", "[1, 2]"},
      {"text", "\"proffix\""},
      {"invalid UTF-8", "{\"proffix\": {\"url\": \"\xff\"}}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    configurator::ResetStore();
    // The previous case ended with a freshly written file, which would otherwise be read in the
    // "missing" case.
    std::filesystem::remove("config-alltron.json");
    if (c.content) WriteFile(c.content);
    EXPECT_TRUE(configurator::setConfig());
    EXPECT_TRUE(configurator::store::Merged().empty());
    EXPECT_EQ(configurator::CheckDokumentConfig().Text(),
              "Keine Konfigurationseinträge zu Dokumenten gefunden.");
    configurator::ConfigDefault();
    // The same text is expected in every case, so nothing of the unreadable content may find its
    // way into the new file.
    EXPECT_EQ(ReadFile(),
              "{\n  \"standard\": {\n    \"artikel\": {\n      \"ertragskonto\": 7000,\n"
              "      \"steuercode\": 101\n    },\n    \"dokument\": {\n"
              "      \"adresse\": \"1\",\n      \"dokumenttyp\": \"OF\",\n"
              "      \"kondition\": \"1\",\n      \"lieferart\": \"POST\"\n    }\n  }\n}");
  }
}

// Simulates a full disk with a file size limit. The old file must stay byte for byte, while the
// new values remain usable until the program ends.
TEST_F(StoreFileTest, FailedWriteKeepsTheOldFileAndTheValuesForThisRun) {
  const std::string old = R"({"proffix": {"datenbank": "ALT", "url": "https://a.example.ch"}})";
  LoadFile(old);
  ASSERT_FALSE(secret::Protect("x").error);  // the key file exists before the limit

  // Writes beyond 16 bytes fail (as on a full disk).
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Exceeding the limit raises SIGXFSZ, which by default ends the process. When it is ignored, the
  // write fails with an error that the code under test can handle.
  auto* previous_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit is lowered; the hard one stays, so the old value can be restored without
  // special rights.
  small.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  configurator::SetNewDatabase("NEU");
  configurator::SetAlltronPassword("geheim");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous_handler);

  EXPECT_EQ(ReadFile(), old);
  // The partly written output must have been removed again.
  EXPECT_EQ(Files(), (std::vector<std::string>{"config-alltron.json", "keys"}));
  EXPECT_EQ(GetConfig().PROFFIX.Datenbank, "NEU");
  EXPECT_EQ(configurator::GetAlltronPassword(), "geheim");
}

// A folder under the file's name makes both reading and replacing fail. The setter still changes
// the store, so the user name holds for this run.
TEST_F(StoreFileTest, FileThatIsAFolderIsNeitherReadNorReplaced) {
  std::filesystem::create_directory("config-alltron.json");
  EXPECT_TRUE(configurator::setConfig());
  configurator::SetUser("GAST");
  EXPECT_TRUE(std::filesystem::is_directory("config-alltron.json"));
  EXPECT_EQ(GetConfig().PROFFIX.Benutzer, "GAST");
}

// The mode is set to 0600 after the load, as it differs from the usual mode of a new file. A
// rewrite that simply created the file again would open it to other users.
TEST_F(StoreFileTest, RewriteKeepsTheModeOfAnExistingFile) {
  LoadFile(R"({"proffix": {"url": "x"}})");
  ASSERT_EQ(::chmod("config-alltron.json", 0600), 0);
  configurator::SetUser("GAST");
  struct stat st {};
  ASSERT_EQ(::stat("config-alltron.json", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(ReadFile().find("GAST"), std::string::npos);
}

// The cases build on one another: the file is not restored in between, so each setter also has to
// preserve what the earlier ones wrote.
TEST_F(StoreFileTest, SettersRewriteTheWholeFileWithOneEntryChanged) {
  LoadFile(R"({"proffix": {"datenbank": "ALT", "extra": "bleibt"}, "alltron": {"benutzer": "A"}})");
  const struct {
    void (*setter)(const std::string&);
    const char* key;
  } cases[] = {
      {configurator::SetUser, "proffix.benutzer"},
      {configurator::SetPassword, "proffix.passwort"},
      {configurator::SetNewDatabase, "proffix.datenbank"},
      {configurator::SetRestApiPassword, "proffix.restapipasswort"},
      {configurator::SetAlltronUser, "alltron.benutzer"},
      {configurator::SetAlltronPassword, "alltron.passwort"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // The value contains the key, so a setter that wrote to the wrong entry would be noticed. The
    // password setters store the text as given; hashing is left to the caller.
    c.setter("WERT-" + std::string(c.key));
    // Without the restart GetString would answer from the store, and a failed write would go
    // unnoticed.
    configurator::ResetStore();
    ASSERT_FALSE(configurator::setConfig());
    EXPECT_EQ(GetString(c.key), "WERT-" + std::string(c.key));
    EXPECT_EQ(GetString("proffix.extra"), "bleibt");
  }
  // Read once more after the last case, to show that setting the Alltron password kept the user
  // set just before.
  EXPECT_EQ(GetString("alltron.benutzer"), "WERT-alltron.benutzer");
}

}  // namespace
}  // namespace orvandel
