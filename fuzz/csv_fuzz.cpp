// The CSV writer checked by reading its output back with an independent reader of
// RFC 4180 records: every record comes back field by field, byte for byte.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/csv.h"
#include "fuzz_support.h"
#include "rfc4180.h"

using namespace orvandel;
using fuzz::ReadRfc4180;
using Record = fuzz::Record;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::vector<Record> written;
  std::string out;
  while (input.remaining_bytes() > 0 && written.size() < 64) {
    Record record(input.ConsumeIntegralInRange<std::size_t>(1, 8));
    for (std::string& field : record) field = input.ConsumeRandomLengthString(48);
    csv::AppendRecord(out, record);
    written.push_back(std::move(record));
  }
  const auto read = ReadRfc4180(out);
  fuzz::Check(read.has_value(), "the writer's output is valid RFC 4180");
  fuzz::Check(*read == written, "every field reads back unchanged");
  return 0;
}
