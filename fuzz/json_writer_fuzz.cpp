// The JSON writer's strings and numbers read back by an independent reader (nlohmann): a
// string comes back as written, invalid UTF-8 as U+FFFD; a finite number as its value.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "base/json_writer.h"
#include "base/utf8.h"
#include "fuzz_support.h"

using namespace orvandel;

// Splits the input into a double and a text, writes each through the json functions and parses the
// result with nlohmann. The expected text is built by decoding and re-encoding rune by rune, so
// broken bytes are compared in their replaced form.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const double number = input.ConsumeFloatingPoint<double>();
  const std::string text = input.ConsumeRemainingBytesAsString();

  std::string expected;
  // Decode returns the bytes it consumed, so it must return at least one even for a broken
  // sequence, or this loop never ends.
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t rune = 0;
    pos += utf8::Decode(text, pos, rune);
    utf8::Append(expected, rune);
  }
  const std::string quoted = json::Quote(text);
  fuzz::Check(quoted.find_first_of("<>&") == std::string::npos, "no raw < > & in strings");
  nlohmann::json parsed;
  try {
    parsed = nlohmann::json::parse(quoted);
  } catch (const nlohmann::json::exception&) {
    fuzz::Check(false, "a quoted string is valid JSON");
  }
  fuzz::Check(parsed.is_string() && parsed.get<std::string>() == expected,
              "a string reads back as written");

  // JSON has no form for infinity or NaN, so only finite numbers are checked.
  if (std::isfinite(number)) {
    const std::string written = json::Number(number);
    try {
      const nlohmann::json value = nlohmann::json::parse(written);
      fuzz::Check(value.is_number() && value.get<double>() == number,
                  "a number reads back as its value");
    } catch (const nlohmann::json::exception&) {
      fuzz::Check(false, "a written number is valid JSON");
    }
  }
  return 0;
}
