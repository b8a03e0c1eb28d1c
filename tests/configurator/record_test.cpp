/*
 * Checks the typed view of the configuration: which sections count as missing or incomplete, how
 * JSON values become integer and text fields, which defaults are filled in, and what the hash and
 * number helpers return. The fixture tests write JSON to config-alltron.json in a scratch
 * directory, load it into the process-wide store and read it back through GetConfig, GetString or
 * the Check functions. Because that store outlives a single load, the table loops reset it before
 * each case. The last two tests are plain TESTs, since they use neither the file nor the store.
 */
#include <gtest/gtest.h>

#include "config_fixture.h"
#include "configurator/checks.h"
#include "configurator/file.h"
#include "configurator/prompts.h"
#include "configurator/record.h"
#include "configurator/store.h"

namespace orvandel {
namespace {

using testing::ConfigDirTest;
using RecordTest = ConfigDirTest;

// An empty entry is reported before a shortage of entries: the fourth case has only three PROFFIX
// entries, yet the message names the two empty ones. The names come out sorted, "port url",
// although the file has url first. An object in place of a plain value reads as empty too, as
// ertragskonto shows. Text() gives "<nil>" when there is nothing to report.
TEST_F(RecordTest, SectionChecksReportEmptyEntriesAndTooFewEntries) {
  const std::string ok_proffix =
      R"("proffix": {"url": "u", "port": "1", "benutzer": "b", "datenbank": "d", "passwort": "p"})";
  const std::string ok_standard =
      R"("standard": {"dokument": {"adresse": "1", "dokumenttyp": "OF", "kondition": "1",
         "lieferart": "POST"}, "artikel": {"steuercode": 101, "ertragskonto": 7000}})";
  const struct {
    std::string file;
    const char *proffix, *alltron, *dokument, *artikel;
  } cases[] = {
      {"{}", "Keine Konfigurationseinträge zu PROFFIX gefunden.", "<nil>",
       "Keine Konfigurationseinträge zu Dokumenten gefunden.",
       "Keine Konfigurationseinträge zu Artikeln gefunden."},
      {"{" + ok_proffix + "," + ok_standard + "}", "<nil>", "<nil>", "<nil>", "<nil>"},
      // Names play no part, only the number and emptiness of entries; null reads as empty.
      {R"({"PROFFIX": {"a": 1, "b": true, "c": "x", "d": 0.5, "e": "y"}, "alltron": {},
           "standard": {"dokument": {"w": "1", "x": "1", "y": "1", "z": "1"},
                        "artikel": {"steuercode": 101}}})",
       "<nil>", "<nil>", "<nil>", "Keine Konfigurationseinträge zu Artikeln gefunden."},
      {R"({"proffix": {"url": "", "port": "", "benutzer": "b"},
           "alltron": {"benutzer": "", "passwort": "x"},
           "standard": {"dokument": {"adresse": "1", "dokumenttyp": "OF", "kondition": "1",
                                     "lieferart": ""},
                        "artikel": {"steuercode": null, "ertragskonto": {"x": 1}}}})",
       "Folgende Konfiguration für die PROFFIX REST-API ist fehlerhaft: [port url]",
       "Folgende Standardwerte für Alltron müssen gesetzt werden: [benutzer]",
       "Folgende Standardwerte für Dokumente müssen gesetzt werden: [lieferart]",
       "Folgende Standardwerte für Artikel müssen gesetzt werden: [ertragskonto steuercode]"},
      // A section that is a plain value counts as missing.
      {R"({"proffix": "x", "alltron": 5, "standard": {"dokument": [1, 2, 3, 4], "artikel": 1}})",
       "Keine Konfigurationseinträge zu PROFFIX gefunden.", "<nil>",
       "Keine Konfigurationseinträge zu Dokumenten gefunden.",
       "Keine Konfigurationseinträge zu Artikeln gefunden."},
  };
  // The reset makes each result depend on this case's file alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    configurator::ResetStore();
    LoadFile(c.file);
    EXPECT_EQ(configurator::CheckProffixConfig().Text(), c.proffix);
    EXPECT_EQ(configurator::CheckAlltronConfig().Text(), c.alltron);
    EXPECT_EQ(configurator::CheckDokumentConfig().Text(), c.dokument);
    EXPECT_EQ(configurator::CheckArtikelConfig().Text(), c.artikel);
  }
}

// A text must be a whole decimal integer, so "5.0" and " 5" give 0, while a JSON number is cut
// towards zero: 7.9 gives 7 and -3.2 gives -3. Values outside the 64-bit range become 0 and are
// not clamped; 9223372036854775808 is one above INT64_MAX.
TEST_F(RecordTest, IntegerFieldsDecodeNumbersAndDecimalTextsAndElseZero) {
  const struct {
    const char* json;
    std::int64_t want;
  } cases[] = {
      {"101", 101},
      {"\"101\"", 101},
      {"\"+5\"", 5},
      {"\"-5\"", -5},
      {"\"\"", 0},
      {"\"abc\"", 0},
      {"\" 5\"", 0},
      {"\"5.0\"", 0},
      {"\"0x10\"", 0},
      {"\"9223372036854775807\"", INT64_MAX},
      {"\"-9223372036854775808\"", INT64_MIN},
      {"\"9223372036854775808\"", 0},
      {"7.9", 7},
      {"-3.2", -3},
      {"1e30", 0},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", 0},
      {"true", 0},
      {"null", 0},
      {"{\"a\": 1}", 0},
      {"[1]", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    configurator::ResetStore();
    // The value is spliced in raw, so a case with inner quotes becomes a JSON text and one without
    // becomes a number, object or literal. Both integer fields get the same value and must decode
    // alike.
    LoadFile(std::string(R"({"Standard": {"Artikel": {"Steuercode": )") + c.json +
             R"(}, "Dokument": {"Kondition": )" + c.json + "}}}");
    const auto config = configurator::GetConfig();
    EXPECT_EQ(config.Standard.Artikel.Steuercode, c.want);
    EXPECT_EQ(config.Standard.Dokument.Konditition, c.want);
  }
}

// Numbers are spelled out without exponent or needless fraction: 7000.0 gives "7000" and 1e21
// gives all 22 digits. 18446744073709551615 has to stay an unsigned integer on the way, as a
// double would round it to ...616. Null, objects and arrays read as empty.
TEST_F(RecordTest, TextFieldsTakeTextsAndNumbersInShortestDecimalForm) {
  const struct {
    const char* json;
    const char* want;
  } cases[] = {
      {"\"POST\"", "POST"},
      {"\"\"", ""},
      {"12", "12"},
      {"-12", "-12"},
      {"1.5", "1.5"},
      {"7000.0", "7000"},
      {"1e21", "1000000000000000000000"},
      {"0.000001", "0.000001"},
      {"18446744073709551615", "18446744073709551615"},
      {"true", "true"},
      {"null", ""},
      {"{\"a\": \"b\"}", ""},
      {"[\"a\"]", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    configurator::ResetStore();
    LoadFile(std::string(R"({"proffix": {"port": )") + c.json +
             R"(}, "standard": {"dokument": {"lieferart": )" + c.json + "}}}");
    const auto config = configurator::GetConfig();
    EXPECT_EQ(config.PROFFIX.Port, c.want);
    EXPECT_EQ(config.Standard.Dokument.Lieferart, c.want);
    EXPECT_EQ(configurator::GetString("proffix.port"), c.want);
  }
}

// The decision is made on the decoded field, not on the text in the file: "abc" decodes to 0, so
// adresse becomes "1", while kondition "5" decodes to 5 and stays. The missing dokumenttyp and the
// empty lieferart are filled as well.
TEST_F(RecordTest, DefaultsFillOnlyZeroOrEmptyFieldsAndAreAlwaysWritten) {
  LoadFile(R"({"standard": {"artikel": {"steuercode": 101},
               "dokument": {"kondition": "5", "adresse": "abc", "lieferart": ""}}})");
  EXPECT_EQ(configurator::CheckArtikelConfig().Text(),
            "Keine Konfigurationseinträge zu Artikeln gefunden.");
  configurator::ConfigDefault();
  // The defaults keep the type of their entry: numbers for the article accounts, texts for adresse
  // and kondition.
  EXPECT_EQ(ReadFile(),
            "{\n  \"standard\": {\n    \"artikel\": {\n      \"ertragskonto\": 7000,\n"
            "      \"steuercode\": 101\n    },\n    \"dokument\": {\n"
            "      \"adresse\": \"1\",\n      \"dokumenttyp\": \"OF\",\n"
            "      \"kondition\": \"5\",\n      \"lieferart\": \"POST\"\n    }\n  }\n}");
  const auto config = configurator::GetConfig();
  EXPECT_EQ(config.Standard.Dokument.Konditition, 5);
  EXPECT_EQ(config.Standard.Dokument.Adresse, 1);
  EXPECT_FALSE(configurator::CheckArtikelConfig());
  EXPECT_FALSE(configurator::CheckDokumentConfig());

  // Nothing to fill: the file is written all the same.
  std::filesystem::remove("config-alltron.json");
  configurator::ConfigDefault();
  EXPECT_TRUE(std::filesystem::exists("config-alltron.json"));
}

TEST_F(RecordTest, ConfigIsAPlainCopy) {
  configurator::Set("PROFFIX.Benutzer", std::string("GAST"));
  auto config = configurator::GetConfig();
  config.PROFFIX.Benutzer = "ANDERS";
  EXPECT_EQ(configurator::GetConfig().PROFFIX.Benutzer, "GAST");
}

// The third input has seven bytes, two each for ä and ö and three for €, so hashing characters
// instead of bytes would give another digest.
TEST(Sha256, GivesLowerCaseHexOfTheUtf8Bytes) {
  const struct {
    const char *in, *want;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"äö€", "e0053f8efbffe0fbaecb05fc6b0b30d2f429d453c0db396c1f90dd4a38de6fab"},
  };
  for (const auto& c : cases) EXPECT_EQ(configurator::CreateSHA256Hash(c.in), c.want) << c.in;
}

// An unreadable text gives no value rather than 0, so callers can tell it from "-0" or "0". Only
// ASCII digits with at most one sign count; full-width digits, underscores, blanks and overflow
// are refused.
TEST(ParseInt10, ReadsLikeGoParseIntBase10) {
  const struct {
    const char* in;
    std::optional<std::int64_t> want;
  } cases[] = {
      {"8080", 8080}, {"+1", 1},
      {"-0", 0},      {"007", 7},
      {"", {}},       {"+", {}},
      {"-", {}},      {"1_000", {}},
      {"12a", {}},    {" 1", {}},
      {"1 ", {}},     {"+-1", {}},
      {"１２", {}},   {"99999999999999999999", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(configurator::store::ParseInt10(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace orvandel
