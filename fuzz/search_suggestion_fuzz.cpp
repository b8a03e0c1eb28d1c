// The suggestion reply from a hostile shop: the JSON reply, the XHTML fragment inside it and
// the records made of it. A fragment wrapped by our JSON writer comes back unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json_writer.h"
#include "base/utf8.h"
#include "fuzz_support.h"
#include "searchsuggestion/searchsuggestion.h"

using namespace orvandel;
namespace ss = orvandel::searchsuggestion;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::QuietConsole();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // The bytes as the whole reply.
  const std::string fragment = ss::jsonToXmlResult(bytes);
  for (const auto& s : ss::getSearchSuggestions(ss::xmlToSearchSuggestions(fragment))) {
    fuzz::Check(s.Amount == 1, "every suggestion has amount 1");
  }

  // The bytes as the fragment inside a well-formed reply.
  const auto suggestions = ss::getSearchSuggestions(ss::xmlToSearchSuggestions(bytes));
  if (utf8::IsValid(bytes)) {
    const std::string reply = "{\"Result\":" + json::Quote(bytes) + "}";
    fuzz::Check(ss::jsonToXmlResult(reply) == bytes, "the fragment comes back unchanged");
  }
  (void)suggestions;
  return 0;
}
