// A shop article's texts through the mapping to an ERP article: the short description
// split by BeautifyBezeichnung keeps every part in order, lines stay within the limit
// unless a single part is longer, valid UTF-8 stays valid; and the export's record of the
// mapped article reads back unchanged from the CSV writer's output.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/csv.h"
#include "base/text.h"
#include "base/utf8.h"
#include "fuzz_support.h"
#include "proffix/article_mapping.h"
#include "rfc4180.h"
#include "workflows/csv_export.h"

using namespace orvandel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::QuietConsole();
  FuzzedDataProvider input(data, size);
  const long long maximum = input.ConsumeIntegral<long long>();
  alltron::ArtikelAlltron shop;
  shop.Artikelname = input.ConsumeRandomLengthString(128);
  shop.Artikelnr = input.ConsumeRandomLengthString(16);
  shop.PreisUVP = input.ConsumeRandomLengthString(16);
  shop.Gewicht = input.ConsumeRandomLengthString(16);
  shop.Einkaufspreis = input.ConsumeRandomLengthString(16);
  shop.Kurzbeschreibung = input.ConsumeRemainingBytesAsString();
  const std::string& text = shop.Kurzbeschreibung;

  const std::size_t limit = maximum >= 60 && maximum <= 99 ? static_cast<std::size_t>(maximum) : 99;
  const proffix::Lines lines = proffix::BeautifyBezeichnung(text, maximum);
  std::string expected;
  for (std::size_t start = 0;;) {
    const std::size_t comma = text.find(',', start);
    expected += text::TrimSpace(std::string_view(text).substr(
        start, comma == std::string::npos ? std::string::npos : comma - start));
    expected += ',';
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  std::string joined;
  int previous = 0;
  for (const auto& [number, line] : lines) {
    fuzz::Check(number == previous + 1 || (previous == 0 && number == 2),
                "lines follow each other");
    previous = number;
    fuzz::Check(!line.empty() && line.back() == ',', "every line ends with a comma");
    const bool single_part = line.find(',') == line.size() - 1;
    // The limit is checked against the untrimmed part before its comma is added.
    fuzz::Check(single_part || line.size() <= limit + 1, "a line of several parts fits");
    if (utf8::IsValid(text)) fuzz::Check(utf8::IsValid(line), "valid text stays valid");
    joined += line;
  }
  fuzz::Check(joined == expected, "every trimmed part in order, each with its comma");

  const proffix::Artikel article = proffix::CastAlltronArtikel(shop);
  const std::vector<std::string> record = csvexport::Record(article);
  std::string out;
  csv::AppendRecord(out, csvexport::Header());
  csv::AppendRecord(out, record);
  const auto read = fuzz::ReadRfc4180(out);
  fuzz::Check(read && read->size() == 2 && read->back() == record, "the record reads back");
  return 0;
}
