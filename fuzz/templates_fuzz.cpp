// The template notation of the selection lists from hostile text: a malformed template is
// an error value, rendering never crashes, whatever the fields hold.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/utf8.h"
#include "fuzz_support.h"
#include "term/templates.h"
#include "workflows/article_search.h"

using namespace orvandel;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  workflows::RegisterTruncate();  // the one function the program adds to the table
  return 0;
}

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
  // truncate on its own: a cut never splits a character and keeps to the length.
  const auto n = static_cast<long long>(fields["ArticleId"].size()) - 4;
  const std::string cut = workflows::truncate(n, fields["Name"]);
  if (utf8::IsValid(fields["Name"]))
    fuzz::Check(utf8::IsValid(cut), "a cut keeps characters whole");
  fuzz::Check(cut.size() <= std::max<std::size_t>(fields["Name"].size(), 3), "a cut is not longer");
  return 0;
}
