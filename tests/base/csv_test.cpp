/*
 * Checks how csv::AppendRecord joins and quotes fields: a comma, quote, line break or leading
 * white space calls for quotes, and so does a field that is exactly a backslash and a dot.
 */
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

}  // namespace
}  // namespace orvandel
