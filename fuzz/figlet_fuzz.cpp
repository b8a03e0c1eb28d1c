// FLF fonts and banner texts from hostile bytes: a malformed font is an error value, and
// rendering gives either no rows or exactly the font's height of rows.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "term/figlet.h"

using namespace orvandel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string text = input.ConsumeRandomLengthString(32);
  const std::string font_data = input.ConsumeRemainingBytesAsString();

  (void)figlet::RenderBanner(text);
  auto [font, err] = figlet::ParseFont(font_data);
  if (err) return 0;
  for (const std::string& line : {text, std::string("Orvandel")}) {
    const auto rows = figlet::Render(font, line);
    fuzz::Check(rows.empty() || rows.size() == static_cast<std::size_t>(font.height),
                "a rendered text has the font's height");
  }
  return 0;
}
