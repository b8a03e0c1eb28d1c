// The template notation of the selection lists from hostile text: a malformed template is
// an error value, rendering never crashes, whatever the fields hold.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "platform/templates.h"

using namespace orvandel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  templates::Fields fields;
  fields["Name"] = input.ConsumeRandomLengthString(64);
  fields["ArticleId"] = input.ConsumeRandomLengthString(16);
  fields["Hilfe"] = input.ConsumeRandomLengthString(32);
  const std::string text = input.ConsumeRemainingBytesAsString();

  auto [parsed, err] = templates::Template::Parse(text);
  const std::string rendered = parsed.Render(fields);
  if (err) fuzz::Check(rendered.empty(), "a template that failed to parse renders nothing");
  const std::string once = templates::Render(text, fields);
  if (err) fuzz::Check(once == text, "a malformed template renders as its raw text");
  if (!err) fuzz::Check(once == rendered, "parse-and-render equals render of the parsed one");
  return 0;
}
