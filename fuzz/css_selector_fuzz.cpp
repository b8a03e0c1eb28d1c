// CSS selectors compiled from hostile text and matched over hostile HTML: no crash, no
// hang, and the matches keep the engine's promises (document order, each one matches).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "markup/html.h"

using namespace orvandel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string selector_text = input.ConsumeRandomLengthString(256);
  const std::string page = input.ConsumeRemainingBytesAsString();

  auto [selector, err] = html::Selector::Compile(selector_text);
  fuzz::Check(selector.Valid() != static_cast<bool>(err), "valid exactly when no error");

  const html::Document doc = html::Document::Parse(page);
  const std::vector<html::NodeId> matches = doc.Select(doc.Root(), selector);
  if (!selector.Valid()) fuzz::Check(matches.empty(), "an invalid selector matches nothing");
  for (std::size_t i = 0; i < matches.size(); ++i) {
    fuzz::Check(i == 0 || matches[i - 1] < matches[i], "matches in document order, once each");
    fuzz::Check(doc.Matches(matches[i], selector), "every match matches");
    fuzz::Check(!doc.Name(matches[i]).empty(), "only elements match");
  }
  const auto first = doc.SelectFirst(doc.Root(), selector);
  fuzz::Check(first.has_value() == !matches.empty(), "first match exists when any does");
  if (first) fuzz::Check(*first == matches.front(), "first match is the first of all");

  // What the scraping handlers do with a match.
  (void)doc.TextOf(doc.Root(), selector);
  (void)doc.AttrOf(doc.Root(), selector, "content");
  for (std::size_t i = 0; i < matches.size() && i < 8; ++i) {
    const html::Element element(doc, matches[i]);
    (void)element.Attr("href");
    (void)element.ChildText(selector);
    (void)element.Select(selector);
  }
  return 0;
}
