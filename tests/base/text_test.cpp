/*
 * Checks the text helpers that output is built from: coloured tags, error texts, quoting, number
 * formats, case mapping, trimming, joining, the JSON writer and the log line. Each test stands
 * alone and compares whole results byte by byte. Texts are UTF-8, so several cases turn on
 * characters longer than one byte or on bytes that are not valid UTF-8.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/console.h"
#include "base/error.h"
#include "base/json_writer.h"
#include "base/log.h"

namespace orvandel {
namespace {

// The tab stands before the reset sequence, so it is part of the coloured stretch and the text
// that follows a tag starts uncoloured.
TEST(StatusTags, AreColouredWordsEndingInATab) {
  EXPECT_EQ(text::TagX(), "\x1b[31mX\t\x1b[0m");
  EXPECT_EQ(text::TagOK(), "\x1b[32mOK\t\x1b[0m");
  EXPECT_EQ(text::TagLogin(), "\x1b[32mLOGIN\t\x1b[0m");
  EXPECT_EQ(text::TagLogout(), "\x1b[33mLOGOUT\t\x1b[0m");
  EXPECT_EQ(text::TagInfo(), "\x1b[33mINFO\t\x1b[0m");
  EXPECT_EQ(text::TagWarning(), "\x1b[33mWARNUNG\t\x1b[0m");
  EXPECT_EQ(text::TagProgress(), "\x1b[33m...\t\x1b[0m");
}

// The text already ends in a reset, so Colorize adds just its own opening sequence.
TEST(Colorize, DoesNotAppendTheResetTwice) {
  EXPECT_EQ(text::Colorize(1, "\x1b[32mOK\x1b[0m"), "\x1b[1m\x1b[32mOK\x1b[0m");
}

// Whether an Error counts as a failure depends on its being set, not on its text: Error("") is
// true although its message is empty.
TEST(ErrorValues, RenderAsMessageOrNil) {
  EXPECT_EQ(Error().Text(), "<nil>");
  EXPECT_FALSE(Error());
  EXPECT_TRUE(Error(""));
  EXPECT_EQ(Errorf("Status: {}", 404).Text(), "Status: 404");
}

// A byte that is not valid UTF-8, such as 0xff, is written as an escape, while the two bytes of ü
// pass unchanged.
TEST(Quote, EscapesQuotesAndControlCharactersButKeepsUmlauts) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"DEMO", "\"DEMO\""},          {"a\"b", "\"a\\\"b\""},     {"a\\b", "\"a\\\\b\""},
      {"Zürich\n", "\"Zürich\\n\""}, {"\t\x01", "\"\\t\\x01\""}, {"\xff", "\"\\xff\""},
  };
  for (const auto& c : cases) EXPECT_EQ(text::Quote(c.in), c.out) << c.in;
}

// The exponent form starts below 0.0001 and pads the exponent to two digits: 0.0001 stays plain,
// 0.00001 becomes 1e-05.
TEST(FloatV, UsesShortestDigitsAndGoExponentRule) {
  EXPECT_EQ(text::FormatFloatV(1), "1");
  EXPECT_EQ(text::FormatFloatV(2.5), "2.5");
  EXPECT_EQ(text::FormatFloatV(1e21), "1e+21");
  EXPECT_EQ(text::FormatFloatV(0.00001), "1e-05");
  EXPECT_EQ(text::FormatFloatV(0.0001), "0.0001");
}

TEST(Case, UpperAndLowerCaseCoverUmlauts) {
  EXPECT_EQ(text::ToUpper("müller äöü ß"), "MÜLLER ÄÖÜ ß");
  EXPECT_EQ(text::ToLower("Auftragsbestätigung ÄÖÜ"), "auftragsbestätigung äöü");
}

TEST(Case, UpperCaseFollowsEverySimpleMappingOfUnicode) {
  const struct {
    std::string text, upper;
  } cases[] = {
      {"ș", "Ș"},  // Romanian, Latin Extended-B
      {"ά", "Ά"},  // Greek with tonos
      {"ґ", "Ґ"},  // Ukrainian
      {"ǆ", "Ǆ"},  // not to the title-case form ǅ
      {"ǲ", "Ǳ"},
      {"ꙋ", "Ꙋ"},            // Cyrillic Extended-B
      {"ａｂｃ", "ＡＢＣ"},  // full-width Latin
      {"şehir ı", "ŞEHIR I"},
      {"ß", "ß"},  // no single upper-case letter
      {"sql_db1", "SQL_DB1"},
      {"\xff", "\xff"},  // an invalid byte stays as it is
  };
  for (const auto& c : cases) EXPECT_EQ(text::ToUpper(c.text), c.upper) << c.text;
}

TEST(Case, ProtocolNamesCompareInAsciiAndUserTextsInUnicode) {
  EXPECT_EQ(text::AsciiLower("Content-TYPE: Text/HTML; ÄÖ"), "content-type: text/html; ÄÖ");
  const struct {
    std::string a, b;
    bool equal;
  } pairs[] = {
      {"Content-Type", "content-type", true},
      {"RESULT", "result", true},
      {"Ä", "ä", false},  // not ASCII: compares by bytes
      {"abc", "abcd", false},
      {"", "", true},
  };
  for (const auto& p : pairs) EXPECT_EQ(text::EqualsIgnoringAsciiCase(p.a, p.b), p.equal) << p.a;
  // Blanks are dropped from both texts before the search: "proffixdok" is found across the blank
  // in "PROFFIX Dokument", and "AUFTRAGS BEST" inside a single word.
  EXPECT_TRUE(text::ContainsIgnoringCaseAndBlanks("Neuen Artikel hinzufügen", "HINZUFÜGEN"));
  EXPECT_TRUE(text::ContainsIgnoringCaseAndBlanks("PROFFIX Dokument erstellen", "proffixdok"));
  EXPECT_TRUE(text::ContainsIgnoringCaseAndBlanks("Auftragsbestätigung", "AUFTRAGS BEST"));
  EXPECT_FALSE(text::ContainsIgnoringCaseAndBlanks("Rechnung", "Auftrag"));
}

// The result is a byte count no larger than the limit or the text: "abc" with a limit of 5 gives
// 3.
TEST(Utf8CutPoint, NeverSplitsACharacter) {
  EXPECT_EQ(text::Utf8CutPoint("abc", 5), 3u);
  EXPECT_EQ(text::Utf8CutPoint("abü", 3), 2u);  // ü is two bytes: cut before it
  EXPECT_EQ(text::Utf8CutPoint("abü", 4), 4u);
}

// The no-break space is two bytes in UTF-8, so a trim that looked at single ASCII blanks would
// leave it. The blank between x and y stays.
TEST(TrimSpace, RemovesUnicodeWhiteSpace) {
  EXPECT_EQ(text::TrimSpace("\xc2\xa0 x y\t\n"), "x y");
  EXPECT_EQ(text::TrimSpace("   "), "");
}

// An empty part still counts, which is why two blanks stand between Gewicht and Einkaufspreis.
TEST(Join, PutsTheSeparatorOnlyBetweenParts) {
  EXPECT_EQ(text::Join({}, ","), "");
  EXPECT_EQ(text::Join({"ArtikelNr"}, ","), "ArtikelNr");
  EXPECT_EQ(text::Join({"Gewicht", "", "Einkaufspreis"}, " "), "Gewicht  Einkaufspreis");
}

// The writer sets commas and colons itself. It escapes the angle brackets, the ampersand and
// U+2028, and puts U+FFFD in place of the invalid byte 0xff.
TEST(JsonWriter, WritesCompactAndIndentedLayouts) {
  json::Writer compact;
  compact.BeginObject();
  compact.Key("a");
  compact.String("<&>\xe2\x80\xa8\xff");
  compact.Key("b");
  compact.BeginObject();
  compact.EndObject();
  compact.Key("n");
  compact.Double(7000);
  compact.EndObject();
  EXPECT_EQ(compact.str(),
            "{\"a\":\"\\u003c\\u0026\\u003e\\u2028\xEF\xBF\xBD\",\"b\":{},\"n\":7000}");

  // With an indent of 2 each level moves in by two blanks, but an empty array stays on one line as
  // [].
  json::Writer indented(2);
  indented.BeginObject();
  indented.Key("x");
  indented.BeginObject();
  indented.Key("y");
  indented.Int(1);
  indented.EndObject();
  indented.Key("z");
  indented.BeginArray();
  indented.EndArray();
  indented.EndObject();
  EXPECT_EQ(indented.str(), "{\n  \"x\": {\n    \"y\": 1\n  },\n  \"z\": []\n}");
}

// Unlike FormatFloatV, the exponent is not padded: 1e-7. Large numbers are written out up to 1e20
// and change to the exponent form at 1e21.
TEST(JsonNumber, ShortestFormWithExponentOnlyAtTheEnds) {
  EXPECT_EQ(json::Number(1), "1");
  EXPECT_EQ(json::Number(0.5), "0.5");
  EXPECT_EQ(json::Number(1299), "1299");
  EXPECT_EQ(json::Number(1e21), "1e+21");
  EXPECT_EQ(json::Number(1e-7), "1e-7");
  EXPECT_EQ(json::Number(1e20), "100000000000000000000");
}

TEST(LogLine, HasDateTimeBlankAndText) {
  std::ostringstream out;
  log::Line(out, "Fehler: x");
  const std::string s = out.str();
  // Date and time take 19 characters and the blank after them one, which makes 20; "Fehler: x" has
  // 9 and the line break 1.
  ASSERT_EQ(s.size(), 20u + 9u + 1u);
  EXPECT_EQ(s[4], '/');
  EXPECT_EQ(s[7], '/');
  EXPECT_EQ(s[10], ' ');
  EXPECT_EQ(s.substr(19), " Fehler: x\n");
}

}  // namespace
}  // namespace orvandel
