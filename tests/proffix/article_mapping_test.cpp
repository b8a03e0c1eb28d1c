#include "proffix/article_mapping.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "proffix/document.h"

namespace orvandel::proffix {
namespace {

std::string Show(const Lines& lines) {
  std::string s;
  for (const auto& [n, text] : lines) s += std::to_string(n) + "=[" + text + "] ";
  return s;
}

TEST(BeautifyBezeichnung, SplitsAtCommasWithinTheByteLimit) {
  const std::string p60(60, 'a');
  const std::string p44(44, 'b');
  const std::string p120(120, 'c');
  // 40 umlauts are 80 bytes, 81 with the comma: with the 18 bytes of the second part
  // (untrimmed, blank included) they fill the limit 99 exactly; one byte more moves on.
  const std::string u80 = [] {
    std::string s;
    for (int i = 0; i < 40; ++i) s += "ü";
    return s;
  }();
  const struct {
    std::string text;
    long long maximum;
    Lines want;
  } cases[] = {
      {"Intel Core i5, 8 GB RAM, 256 GB SSD", 100, {{1, "Intel Core i5,8 GB RAM,256 GB SSD,"}}},
      {"", 100, {{1, ","}}},
      {"a,,b", 100, {{1, "a,,b,"}}},
      // 60 + 1 comma = 61 on the line; the next part is 45 bytes with its blank: 106 > 99.
      {p60 + ", " + p44, 100, {{1, p60 + ","}, {2, p44 + ","}}},
      // A first part longer than the limit leaves line 1 absent.
      {p120 + ",x", 100, {{2, p120 + ","}, {3, "x,"}}},
      {u80 + ", 12345678901234567", 100, {{1, u80 + ",12345678901234567,"}}},
      {u80 + ", 123456789012345678", 100, {{1, u80 + ","}, {2, "123456789012345678,"}}},
      // Limits: 70 holds; 59, 100 and -5 give 99.
      {std::string(40, 'x') + "," + std::string(30, 'y'),
       70,
       {{1, std::string(40, 'x') + ","}, {2, std::string(30, 'y') + ","}}},
      {std::string(40, 'x') + "," + std::string(30, 'y'),
       59,
       {{1, std::string(40, 'x') + "," + std::string(30, 'y') + ","}}},
      {std::string(40, 'x') + "," + std::string(30, 'y'),
       -5,
       {{1, std::string(40, 'x') + "," + std::string(30, 'y') + ","}}},
      // White space in the Unicode sense is trimmed from each part.
      {"\xc2\xa0 A \t, B", 100, {{1, "A,B,"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Show(BeautifyBezeichnung(c.text, c.maximum)), Show(c.want))
        << c.text << " / " << c.maximum;
  }
}

TEST(BeautifyBezeichnung, SixLinesOfTextKeepOnlyFourInTheArticle) {
  std::string text;
  for (int i = 1; i <= 6; ++i) {
    if (i > 1) text += ",";
    text += std::string(90, static_cast<char>('0' + i));
  }
  EXPECT_EQ(BeautifyBezeichnung(text, 100).size(), 6u);
}

// The further description lines are written by an update as a set, empty ones included; a
// create, and every other member, only with a value.
TEST(WrittenMembers, AnUpdateNamesTheEmptyDescriptionLinesACreateDoesNot) {
  Artikel a;
  a.ArtikelNr = "K-1";
  a.Bezeichnung1 = "Kabel";
  a.Bezeichnung2 = "zwei,";
  a.Bezeichnung4 = "vier,";
  a.KeinBestand = true;
  const std::string records =
      " Steuercode1 EinheitLager EinheitRechnung Waehrung Ertragskonto Steuercode KeinBestand";
  const struct {
    std::vector<std::string> only;
    std::string created;
    std::string updated;
  } cases[] = {
      {{},
       "ArtikelNr Bezeichnung1 Bezeichnung2 Bezeichnung4" + records,
       "ArtikelNr Bezeichnung1 Bezeichnung2 Bezeichnung3 Bezeichnung4 Bezeichnung5" + records},
      // A named line that is empty now is cleared; an empty price or note is not sent.
      {{"Bezeichnung3", "Einkaufspreis", "ExterneNotizen"}, "ArtikelNr", "ArtikelNr Bezeichnung3"},
      {{"Bezeichnung4", "Bezeichnung1"},
       "ArtikelNr Bezeichnung1 Bezeichnung4",
       "ArtikelNr Bezeichnung1 Bezeichnung4"},
  };
  for (const auto& c : cases) {
    const std::string shown = ::testing::PrintToString(c.only);
    EXPECT_EQ(text::Join(WrittenMembers(a, c.only), " "), c.created) << shown;
    EXPECT_EQ(text::Join(UpdatedMembers(a, c.only), " "), c.updated) << shown;
  }
}

TEST(ParseDecimal, ReadsOnlyPlainDecimalNotation) {
  const struct {
    std::string text;
    double want;
  } cases[] = {
      {"1299.00", 1299}, {"-3.5", -3.5},  {"+2", 2},    {"1e3", 1000}, {"2.5E-1", 0.25},
      {"0", 0},          {"1'299.00", 0}, {"", 0},      {" 12", 0},    {"12 ", 0},
      {"12,50", 0},      {".5", 0},       {"5.", 0},    {"1e", 0},     {"inf", 0},
      {"NaN", 0},        {"0x10", 0},     {"1_000", 0}, {"1e999", 0},  {"--1", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseDecimal(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace orvandel::proffix
