// Article and cart pages from a hostile shop, read by the same handlers the page fetches
// run: whatever the page, the records are made without a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "alltron/alltron.h"
#include "fuzz_support.h"
#include "markup/html.h"

using namespace orvandel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::QuietConsole();
  static const html::Selector page = html::MustCompile(alltron::kArticlePageSelector);
  static const html::Selector cart = html::MustCompile(alltron::kCartBodySelector);
  static const std::vector<alltron::FullQueryUrls> urls = {
      {"1012345", "http://shop.alltron.localhost/artikel/1012345/x", 3},
      {"", "http://shop.alltron.localhost/artikel/2/y", 2}};

  const html::Document doc =
      html::Document::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const html::NodeId id : doc.Select(doc.Root(), page)) {
    const alltron::ArtikelAlltron article = alltron::scrapeArticle(html::Element(doc, id), urls);
    fuzz::Check(article.Menge == alltron::getAmountFromFullQueryStruct(article.Artikelnr, urls),
                "the amount comes from the fetch entries");
  }
  for (const html::NodeId id : doc.Select(doc.Root(), cart)) {
    (void)alltron::scrapeCartRows(html::Element(doc, id));
  }
  return 0;
}
