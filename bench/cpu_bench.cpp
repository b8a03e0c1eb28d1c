// Computing work, measured with Google Benchmark: scraping an article page, decoding a
// suggestion reply, reading and writing the configuration, encoding a document, one key
// press in a long selection list.
//
// Besides the benchmark flags:
//   --write-pages DIR   writes the three article pages (page-20k.html, page-150k.html,
//                       page-1m.html) and ends; the baseline script
//                       (bench/python/scrape_bs4.py) reads the same files
//   --extract FILE      prints the records scraped from the page file as JSON and ends
//   --list-entries N    entries of the selection list (default 1000)
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/json_writer.h"
#include "base/text.h"
#include "bench/pages.h"
#include "configurator/file.h"
#include "configurator/prompts.h"
#include "configurator/record.h"
#include "files/secret.h"
#include "markup/html.h"
#include "proffix/document.h"
#include "proffix/records.h"
#include "searchsuggestion/searchsuggestion.h"
#include "sim/shop/fake_shop.h"
#include "term/keys.h"
#include "term/prompt_view.h"
#include "workflows/article_search.h"

namespace orvandel::bench {
namespace {

// One generated page: the name it gets on disk, which is also the label in the benchmark output,
// and the target size handed to GrownArticlePage.
struct PageSize {
  const char* file;
  std::size_t bytes;
};
// The position in this table is the benchmark argument: BM_ScrapeArticlePage runs over 0 to 2 and
// looks up both page and label by it. A new entry needs that range widened, or it is written by
// WritePages but not measured.
constexpr PageSize kPageSizes[] = {
    {"page-20k.html", 20 * 1024}, {"page-150k.html", 150 * 1024}, {"page-1m.html", 1024 * 1024}};

// The catalogue is static so that the returned reference stays valid after the call.
const sim::ShopArticle& PageArticle() {
  static const std::vector<sim::ShopArticle> catalogue = sim::SampleCatalogue();
  return catalogue.front();
}

// The first call builds all three pages and later calls only look them up, so callers fetch their
// page before the timed loop. An index past the table throws from at().
const std::string& Page(std::size_t index) {
  static std::vector<std::string> pages = [] {
    std::vector<std::string> out;
    for (const PageSize& size : kPageSizes)
      out.push_back(GrownArticlePage(PageArticle(), size.bytes));
    return out;
  }();
  return pages.at(index);
}

// What the page handler of the scraping session does with one fetched page: parse it,
// find "#contentWrapper", scrape each match.
std::vector<alltron::ArtikelAlltron> ScrapePage(std::string_view body) {
  // Compiled on the first call only, so the timed rounds measure parsing and scraping without the
  // selector.
  static const html::Selector content = html::MustCompile("#contentWrapper");
  const html::Document doc = html::Document::Parse(body);
  std::vector<alltron::ArtikelAlltron> out;
  for (const html::NodeId id : doc.Select(doc.Root(), content)) {
    alltron::ArtikelAlltron a = alltron::scrapeArticle(html::Element(doc, id), {});
    // A match without an article number is dropped, so a page that shows no article gives an empty
    // result rather than a blank record.
    if (!a.Artikelnr.empty()) out.push_back(std::move(a));
  }
  return out;
}

void BM_ScrapeArticlePage(benchmark::State& state) {
  const std::string& page = Page(static_cast<std::size_t>(state.range(0)));
  // Scraping once before the loop keeps a broken page from being timed as a very fast one, and
  // gets the selector's one-time compilation out of the measurement.
  if (ScrapePage(page).size() != 1) {
    state.SkipWithError("the page gives no article");
    return;
  }
  for (auto _ : state) {
    auto records = ScrapePage(page);
    benchmark::DoNotOptimize(records);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
  state.counters["pages_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  // The size actually generated, which need not equal the target in kPageSizes.
  state.counters["page_bytes"] = static_cast<double>(page.size());
  state.SetLabel(kPageSizes[state.range(0)].file);
}
// DenseRange includes both ends, so this registers three runs: 0, 1 and 2.
BENCHMARK(BM_ScrapeArticlePage)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// Times the whole decoding chain, from the JSON reply through its XML content to the list of
// suggestions. The reply is built once, outside the loop.
void BM_SuggestionDecode(benchmark::State& state) {
  static const std::vector<sim::ShopArticle> catalogue = LargeCatalogue(50);
  // Holds pointers into the static catalogue, which is not changed after it is built, so they stay
  // valid.
  std::vector<const sim::ShopArticle*> found;
  for (const auto& a : catalogue) found.push_back(&a);
  const std::string reply =
      sim::shop_pages::SuggestionReply(sim::shop_pages::SuggestionFragment(found, "Lenovo", true));
  using namespace searchsuggestion;
  if (getSearchSuggestions(xmlToSearchSuggestions(jsonToXmlResult(reply))).size() != 50) {
    state.SkipWithError("the reply does not decode into 50 suggestions");
    return;
  }
  for (auto _ : state) {
    auto items = getSearchSuggestions(xmlToSearchSuggestions(jsonToXmlResult(reply)));
    benchmark::DoNotOptimize(items);
  }
  state.counters["reply_bytes"] = static_cast<double>(reply.size());
}
BENCHMARK(BM_SuggestionDecode)->Unit(benchmark::kMicrosecond);

// The configuration benchmarks work in a folder of their own with a key file of their own.
class ConfigFolder {
 public:
  // Writes a complete configuration to a fresh temporary folder and reads it back, leaving the
  // process in that folder with a filled store.
  ConfigFolder() {
    previous_ = std::filesystem::current_path();
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/orvandel-bench-config-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    dir_ = pattern;
    std::filesystem::current_path(dir_);
    // Set before the settings are made, so the key lives under dir_ and goes away with it.
    secret::SetKeyFileForTesting(dir_ + "/keys/secret.key");
    configurator::ResetStore();
    configurator::Set("PROFFIX.URL", std::string("https://proffix.example.ch"));
    configurator::Set("PROFFIX.Port", std::string("11011"));
    configurator::Set("PROFFIX.Benutzer", std::string("Demo"));
    configurator::Set("PROFFIX.Passwort", configurator::CreateSHA256Hash("demo-passwort"));
    configurator::Set("PROFFIX.Datenbank", std::string("DEMODB"));
    configurator::Set("PROFFIX.RestApiPasswort", configurator::CreateSHA256Hash("rest-api"));
    configurator::Set("Alltron.Benutzer", std::string(sim::FakeShop::kDemoUser));
    configurator::Set("Alltron.Passwort", std::string(sim::FakeShop::kDemoPassword));
    configurator::ConfigDefault();  // fills the document and article defaults and writes
    // Emptied so that the read below has to take its values from the file just written, not from
    // what the calls above left in memory.
    configurator::ResetStore();
    if (Error err = configurator::setConfig()) {
      std::cerr << "configuration: " << err.Text() << "\n";
      std::exit(1);
    }
  }
  ~ConfigFolder() {
    configurator::ResetStore();
    secret::SetKeyFileForTesting("");
    // Leaves the folder before it is removed.
    std::filesystem::current_path(previous_);
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(dir_, ec);
  }
  // Not copyable: each copy would remove the same folder and reset the shared store when
  // destroyed.
  ConfigFolder(const ConfigFolder&) = delete;
  ConfigFolder& operator=(const ConfigFolder&) = delete;

 private:
  std::filesystem::path previous_;
  std::string dir_;
};

ConfigFolder* config_folder = nullptr;

// Start-up's read: the file into the store, then the record with the secrets opened.
void BM_ConfigRead(benchmark::State& state) {
  // Reads from the current folder, so this needs the ConfigFolder that main keeps alive during the
  // run.
  for (auto _ : state) {
    Error err = configurator::setConfig();
    configurator::Config config = configurator::GetConfig();
    benchmark::DoNotOptimize(err);
    benchmark::DoNotOptimize(config);
  }
  if (configurator::GetConfig().Alltron.Passwort != sim::FakeShop::kDemoPassword) {
    state.SkipWithError("the secret did not come back");
  }
}
BENCHMARK(BM_ConfigRead)->Unit(benchmark::kMicrosecond);

// A setter: the store changes and the whole file is written anew (atomically, with fsync).
void BM_ConfigWrite(benchmark::State& state) {
  // Alternates between two names, so after the first round each call really changes the stored
  // value.
  int n = 0;
  for (auto _ : state) {
    configurator::SetNewDatabase(n++ % 2 == 0 ? "DEMODB" : "DEMODB2");
  }
}
BENCHMARK(BM_ConfigWrite)->Unit(benchmark::kMicrosecond);

// The secret setter seals the password before the write.
void BM_ConfigWriteSecret(benchmark::State& state) {
  // Writes back the password the constructor set, so BM_ConfigRead's check holds in whatever order
  // the two run.
  for (auto _ : state) configurator::SetAlltronPassword(sim::FakeShop::kDemoPassword);
}
BENCHMARK(BM_ConfigWriteSecret)->Unit(benchmark::kMicrosecond);

// Only ToJson is timed; the document is built beforehand with a fixed time, so its text does not
// depend on when the benchmark runs.
void BM_DocumentJson(benchmark::State& state) {
  const auto articles = ScrapedArticles(LargeCatalogue(static_cast<std::size_t>(state.range(0))));
  const proffix::ProDokument doc =
      proffix::CastToOfferteFreePosition(articles, "OF", 1, /*when=*/1718000000);
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = proffix::ToJson(doc);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["positions"] = static_cast<double>(doc.Positionen.size());
  state.counters["json_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_DocumentJson)->Arg(100)->Unit(benchmark::kMicrosecond);

// Set by main from --list-entries before the benchmarks run.
std::size_t list_entries = 1000;

// One key press in the article search list in search mode, and the frame drawn after it.
// The keys type a search and take it back, so the filter runs over all entries each time.
void BM_SelectionListKey(benchmark::State& state) {
  workflows::RegisterTruncate();
  std::vector<searchsuggestion::SearchSuggestionAlltron> suggestions;
  for (const auto& a : LargeCatalogue(list_entries)) {
    searchsuggestion::SearchSuggestionAlltron s;
    s.Name = a.name;
    s.Link = a.Link();
    s.ArticleId = a.id;
    s.ImagePath = a.ImagePath();
    s.UVP = a.uvp;
    s.Amount = 1;
    suggestions.push_back(std::move(s));
  }
  const prompt::SelectList list = workflows::SuggestionList(suggestions);
  prompt::ListView view(list);
  if (view.TemplateError()) {
    state.SkipWithError(view.TemplateError().Text().c_str());
    return;
  }
  // Pressed once, outside the timing: the view stays in search mode for all rounds.
  view.Press(keys::Key{keys::Kind::Char, "/"});
  // Ten keys, five letters and five backspaces: round 4 completes "Think", round 9 empties the
  // search again, and round 10 starts over with "T". With unequal counts the search text would not
  // return to its start after each cycle.
  std::vector<keys::Key> cycle;
  for (const char* c : {"T", "h", "i", "n", "k"}) cycle.push_back(keys::Key{keys::Kind::Char, c});
  for (int i = 0; i < 5; ++i) cycle.push_back(keys::Key{keys::Kind::Backspace, ""});
  std::size_t next = 0;
  for (auto _ : state) {
    view.Press(cycle[next]);
    std::string frame = view.Frame();
    benchmark::DoNotOptimize(frame);
    next = (next + 1) % cycle.size();
  }
  state.counters["entries"] = static_cast<double>(list.items.size());
}
BENCHMARK(BM_SelectionListKey)->Unit(benchmark::kMicrosecond);

int WritePages(const std::string& dir) {
  std::filesystem::create_directories(dir);
  for (std::size_t i = 0; i < std::size(kPageSizes); ++i) {
    // Binary mode keeps the bytes on disk the same as those the benchmark scrapes.
    std::ofstream(dir + "/" + kPageSizes[i].file, std::ios::binary) << Page(i);
  }
  return 0;
}

// Uses the same ScrapePage as the benchmark, so the JSON shows what the timed code yields. A page
// without an article prints an empty array.
int Extract(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << file << "\n";
    return 1;
  }
  std::ostringstream body;
  body << in.rdbuf();
  json::Writer w;
  w.BeginArray();
  for (const auto& a : ScrapePage(body.str())) {
    w.BeginObject();
    // Pairs each JSON key with a pointer into the current record; the order here is the order in
    // the output.
    const std::pair<const char*, const std::string*> fields[] = {
        {"Artikelnr", &a.Artikelnr},
        {"Artikelname", &a.Artikelname},
        {"Herstellernr", &a.Herstellernr},
        {"Bestand", &a.Bestand},
        {"InBestellung", &a.InBestellung},
        {"PreisUVP", &a.PreisUVP},
        {"Gewicht", &a.Gewicht},
        {"Kurzbeschreibung", &a.Kurzbeschreibung},
        {"Herstellergarantie", &a.Herstellergarantie},
        {"Einkaufspreis", &a.Einkaufspreis}};
    for (const auto& [name, value] : fields) {
      w.Key(name);
      w.String(*value);
    }
    w.EndObject();
  }
  w.EndArray();
  std::cout << w.Take() << "\n";
  return 0;
}

}  // namespace
}  // namespace orvandel::bench

// Takes out this program's own flags first, since the benchmark library would report them as
// unrecognized.
int main(int argc, char** argv) {
  using namespace orvandel::bench;
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Both file modes return here, before the temporary configuration exists. A flag given last,
    // without its value, fails the bounds test, lands in rest and is rejected below.
    if (arg == "--write-pages" && i + 1 < argc) return WritePages(argv[++i]);
    if (arg == "--extract" && i + 1 < argc) return Extract(argv[++i]);
    if (arg == "--list-entries" && i + 1 < argc) {
      list_entries = std::stoul(argv[++i]);
      continue;
    }
    rest.push_back(argv[i]);
  }
  int n = static_cast<int>(rest.size());
  // Initialize removes the flags it knows and lowers n. With "--list-entries 200
  // --benchmark_filter=Scrape", rest holds two entries and n drops from 2 to 1, the program name.
  benchmark::Initialize(&n, rest.data());
  if (benchmark::ReportUnrecognizedArguments(n, rest.data())) return 1;
  // Made only once the arguments are accepted, and destroyed when main returns, after the last
  // benchmark.
  ConfigFolder folder;
  config_folder = &folder;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
