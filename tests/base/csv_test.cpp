#include "base/csv.h"

#include <gtest/gtest.h>

namespace orvandel {
namespace {

TEST(CsvRecord, QuotesOnlyWhereNeeded) {
  const struct {
    std::vector<std::string> fields;
    std::string line;
  } cases[] = {
      {{"123", "Notebook", ""}, "123,Notebook,\n"},
      {{"a,b"}, "\"a,b\"\n"},
      {{"15\" Display"}, "\"15\"\" Display\"\n"},
      {{" führend"}, "\" führend\"\n"},
      {{"\xc2\xa0x"}, "\"\xc2\xa0x\"\n"},
      {{"Zeile1\nZeile2"}, "\"Zeile1\nZeile2\"\n"},
      {{"\\."}, "\"\\.\"\n"},
      {{"\\.x", "Grösse ü"}, "\\.x,Grösse ü\n"},
  };
  for (const auto& c : cases) {
    std::string out;
    csv::AppendRecord(out, c.fields);
    EXPECT_EQ(out, c.line);
  }
}

// A text a spreadsheet would run as a formula reads as text: a single quote in front, inside
// double quotes. A column of numbers keeps a number with its sign as a value.
TEST(CsvRecord, FormulasAreWrittenAsText) {
  const std::vector<bool> values = {false, true};
  const struct {
    std::vector<std::string> fields;
    std::string line;
  } cases[] = {
      {{"=HYPERLINK(\"http://x\",\"y\")", "1"}, "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\",1\n"},
      {{"+41 44", "+1.5"}, "\"'+41 44\",+1.5\n"},
      {{"-5", "-5"}, "\"'-5\",-5\n"},
      {{"@SUM(A1)", "@1"}, "\"'@SUM(A1)\",\"'@1\"\n"},
      {{"\tTab", "-5 kg"}, "\"'\tTab\",\"'-5 kg\"\n"},
      {{"\rCR", "=1+1"}, "\"'\rCR\",\"'=1+1\"\n"},
      {{"a=b", "-"}, "a=b,\"'-\"\n"},
      {{"Kabel, 2 m", ""}, "\"Kabel, 2 m\",\n"},
      {{" =1", "1.50"}, "\" =1\",1.50\n"},
  };
  for (const auto& c : cases) {
    std::string out;
    csv::AppendRecordAsText(out, c.fields, values);
    EXPECT_EQ(out, c.line) << c.fields[0];
  }
}

}  // namespace
}  // namespace orvandel
