/*
 * Builds benchmark input from the fake shop's own articles and page template. GrownArticlePage
 * renders the plain page, then splices in a navigation menu, filler blocks and scripts until the
 * wanted size is about reached. One Rng, seeded from that size, goes by reference through the
 * block builders; each draw moves its state, so adding, removing or reordering a draw changes all
 * text after it. LargeCatalogue multiplies the sample articles under new numbers, and
 * ScrapedArticles turns such a list into records by rendering and scraping each page. Nothing is
 * kept between calls.
 */
#include "bench/pages.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "markup/html.h"

namespace orvandel::bench {

namespace {

// A small deterministic generator, so that the same size always gives the same page.
class Rng {
 public:
  // The added 1 gives a seed of 0 the state 1. A state of 0 would stay 0 through every shift and
  // xor in Next, and each Pick would then return the first word.
  explicit Rng(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  std::uint64_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  // Gives 0 to n - 1; n must not be 0, as it is the divisor.
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }
  // The view returned points into the given array, so the array has to outlive it; the constant
  // tables below last for the whole run.
  template <std::size_t N>
  std::string_view Pick(const std::array<std::string_view, N>& words) {
    return words[Below(N)];
  }

 private:
  std::uint64_t state_;
};

// The length is part of the type: with fewer entries than 24 the rest would be empty views that
// Pick could return, while more would not compile.
constexpr std::array<std::string_view, 24> kWords = {
    "Leistung", "zuverlässig", "Gehäuse",    "Anschlüsse", "kompakt",     "Bildschirm",
    "Akku",     "Laufzeit",    "Sicherheit", "Verwaltung", "Unternehmen", "Arbeitsplatz",
    "schnell",  "leise",       "robust",     "Garantie",   "Tastatur",    "Speicher",
    "Netzwerk", "Energie",     "effizient",  "modern",     "flexibel",    "Büro"};

constexpr std::array<std::string_view, 16> kCategories = {
    "Notebooks", "Desktop-PCs",     "Monitore", "Drucker",     "Netzwerk",  "Speicher",
    "Server",    "Software",        "Zubehör",  "Komponenten", "Telefonie", "Tablets",
    "Kabel",     "Stromversorgung", "Gaming",   "Präsentation"};

constexpr std::array<std::string_view, 20> kFactNames = {
    "Prozessor",   "Arbeitsspeicher", "Massenspeicher", "Bildschirmdiagonale",
    "Auflösung",   "Grafik",          "Betriebssystem", "WLAN",
    "Bluetooth",   "Anschlüsse",      "Akkukapazität",  "Farbe",
    "Abmessungen", "Material",        "Webcam",         "Lautsprecher",
    "Mikrofon",    "Tastatur",        "Zertifikate",    "Lieferumfang"};

constexpr std::array<std::string_view, 12> kFactValues = {
    "Intel Core i7-1355U (10 Kerne, bis 5.0 GHz)",
    "16 GB DDR5-5200",
    "512 GB PCIe NVMe SSD",
    "14 Zoll (35.6 cm)",
    "1920 x 1200 Pixel, IPS, entspiegelt",
    "Intel Iris Xe Graphics",
    "Windows 11 Pro 64-Bit",
    "Wi-Fi 6E (802.11ax)",
    "Bluetooth 5.3",
    "2x USB-C (Thunderbolt 4), 2x USB-A 3.2, HDMI 2.1",
    "52.5 Wh",
    "Schwarz"};

constexpr std::array<std::string_view, 8> kReviewers = {"M. Keller",  "S. Brunner", "P. Meier",
                                                        "A. Frei",    "R. Huber",   "L. Schmid",
                                                        "T. Baumann", "C. Gerber"};

std::string Sentence(Rng& rng) {
  std::string s;
  // Below(10) gives 0 to 9, so a sentence has 8 to 17 words; a word may come more than once.
  const std::size_t n = 8 + rng.Below(10);
  for (std::size_t i = 0; i < n; ++i) {
    std::string_view w = rng.Pick(kWords);
    if (i == 0) {
      s += w;
    } else {
      s += ' ';
      s += w;
    }
  }
  // The trailing space lets callers append sentences one after another without a separator.
  s += ". ";
  return s;
}

std::string Navigation(Rng& rng) {
  std::string nav = "<nav id=\"mainNav\" class=\"megaMenu\">\n<ul class=\"navLevel1\">\n";
  for (std::string_view category : kCategories) {
    // The address uses the name's length in bytes, not the name, which avoids umlauts in links but
    // is not unique: "Monitore" and "Software" both give /kategorie/8.
    nav += fmt::format(
        "<li class=\"navItem\"><a class=\"navLink\" href=\"/kategorie/{}\">{}</a>\n"
        "<ul class=\"navLevel2\">",
        category.size(), category);
    for (int i = 0; i < 6; ++i) {
      const std::string_view sub = rng.Pick(kWords);
      nav += fmt::format("<li><a href=\"/kategorie/{}/{}-{}\">{} {}</a></li>", category.size(),
                         sub.size(), i, category, sub);
    }
    nav += "</ul></li>\n";
  }
  nav +=
      "</ul>\n</nav>\n<div class=\"breadcrumb\"><a href=\"/\">Startseite</a> &rsaquo; "
      "<a href=\"/kategorie/notebooks\">Notebooks</a></div>\n";
  return nav;
}

// The block's number n goes into the id, so ids stay distinct as long as the caller never passes
// the same n twice.
std::string DescriptionBlock(Rng& rng, int n) {
  std::string s = fmt::format("<div class=\"tabContent\" id=\"tabDescription{}\">\n<h3>{}</h3>\n",
                              n, rng.Pick(kWords));
  for (int p = 0; p < 3; ++p) {
    s += "<p>";
    for (int i = 0; i < 4; ++i) s += Sentence(rng);
    s += "</p>\n";
  }
  s += "<ul class=\"featureList\">";
  for (int i = 0; i < 5; ++i) s += "<li>" + Sentence(rng) + "</li>";
  s += "</ul>\n</div>\n";
  return s;
}

// Written without tbody, as real shop tables are.
std::string FactTable(Rng& rng, int n) {
  std::string s = fmt::format("<table class=\"techData\" id=\"facts{}\">\n", n);
  for (int i = 0; i < 12; ++i) {
    // Name and value are drawn independently, so a row may pair a name with an unrelated value,
    // and a name may appear twice in one table.
    s += fmt::format(
        "<tr class=\"techRow\"><th class=\"techName\">{}</th>"
        "<td class=\"techValue\">{}</td></tr>\n",
        rng.Pick(kFactNames), rng.Pick(kFactValues));
  }
  s += "</table>\n";
  return s;
}

std::string Accessories(Rng& rng, int n) {
  std::string s = "<div class=\"accessoryList\">\n";
  for (int i = 0; i < 4; ++i) {
    // Room for ten numbers per block, of which four are used: block 2 gives 3000020 to 3000023,
    // block 6 starts at 3000060. They stay apart from LargeCatalogue's numbers while that has at
    // most a million articles.
    const int id = 3000000 + n * 10 + i;
    // From 19 to 498.
    const int price = 19 + static_cast<int>(rng.Below(480));
    s += fmt::format(
        "<div class=\"tile\"><a class=\"tileImage\" href=\"/artikel/{0}/zubehoer-{0}\">"
        "<img src=\"/media/produkte/{0}_klein.jpg\" alt=\"Zubehör {0}\" loading=\"lazy\"></a>"
        "<div class=\"tileBody\"><a class=\"tileName\" href=\"/artikel/{0}/zubehoer-{0}\">{1} {2} "
        "{3}</a><span class=\"tileNr\">Artikel-Nr. {0}</span><span class=\"tilePrice\" "
        "content=\"{4}.00\">CHF {4}.00</span><span class=\"tileStock\">{5} Stück</span>"
        "</div></div>\n",
        id, rng.Pick(kCategories), rng.Pick(kWords), rng.Pick(kWords), price, rng.Below(200));
  }
  s += "</div>\n";
  return s;
}

std::string Reviews(Rng& rng) {
  std::string s = "<div class=\"reviews\">\n";
  for (int i = 0; i < 3; ++i) {
    s += fmt::format(
        "<div class=\"review\"><span class=\"reviewAuthor\">{}</span> <span class=\"stars\" "
        "data-rating=\"{}\">&#9733;&#9733;&#9733;&#9733;</span><p>{}{}</p></div>\n",
        rng.Pick(kReviewers), 3 + rng.Below(3), Sentence(rng), Sentence(rng));
  }
  s += "</div>\n";
  return s;
}

std::string Scripts(const sim::ShopArticle& a) {
  // Doubled braces are fmt's escape for a literal brace; a single one would be read as a
  // placeholder.
  return fmt::format(
      "<script type=\"application/ld+json\">{{\"@context\":\"https://schema.org\","
      "\"@type\":\"Product\",\"name\":\"{}\",\"sku\":\"{}\",\"mpn\":\"{}\"}}</script>\n"
      "<script>window.dataLayer=window.dataLayer||[];dataLayer.push({{'event':'view_item',"
      "'items':[{{'item_id':'{}'}}]}});</script>\n",
      sim::shop_pages::EscapeHtml(a.name), a.id, sim::shop_pages::EscapeHtml(a.manufacturer_number),
      a.id);
}

}  // namespace

std::string GrownArticlePage(const sim::ShopArticle& article, std::size_t target_bytes) {
  std::string page = sim::shop_pages::ArticlePage(article, /*logged_in=*/true);
  // A page already large enough comes back untouched, without menu or scripts.
  if (page.size() >= target_bytes) return page;
  Rng rng(target_bytes);

  // The navigation goes right after the header.
  const std::size_t content = page.find("<div id=\"contentWrapper\">");
  if (content == std::string::npos) throw std::logic_error("article page without content");
  const std::string nav = Navigation(rng);
  page.insert(content, nav);

  // The grown part goes before the closing tag of #contentWrapper, which directly precedes
  // the footer.
  const std::size_t footer = page.find("<div id=\"footer\">");
  const std::string_view close = "</div>\n";
  // The size test comes first because the subtraction is unsigned and would wrap. The comparison
  // is byte for byte, so even changed whitespace before the footer in the template ends in the
  // exception.
  if (footer == std::string::npos || footer < close.size() ||
      page.compare(footer - close.size(), close.size(), close) != 0) {
    throw std::logic_error("article page shaped differently than expected");
  }
  const std::string scripts = Scripts(article);
  const std::size_t fixed = page.size() + scripts.size() + 64;
  std::string grown = "<div class=\"productTabs\">\n";
  // Blocks are added whole. The finished page lacks the 64 counted here but gains the 7 bytes of
  // the closing tag, so it has at least target_bytes - 57 bytes and may exceed the target by
  // nearly one block. If the menu and scripts already fill the target, the tabs stay empty.
  for (int n = 0; fixed + grown.size() < target_bytes; ++n) {
    // The kinds take turns while n keeps rising: description 0, facts 1, accessories 2, reviews 3,
    // then description 4.
    switch (n % 4) {
      case 0:
        grown += DescriptionBlock(rng, n);
        break;
      case 1:
        grown += FactTable(rng, n);
        break;
      case 2:
        grown += Accessories(rng, n);
        break;
      default:
        grown += Reviews(rng);
    }
  }
  grown += "</div>\n";
  // Inserting before the closing tag, not at the footer, keeps the blocks inside #contentWrapper.
  page.insert(footer - close.size(), grown);
  const std::size_t body_end = page.rfind("</body>");
  // Without a closing body tag the position is npos and insert throws std::out_of_range.
  page.insert(body_end, scripts);
  return page;
}

std::vector<sim::ShopArticle> LargeCatalogue(std::size_t n) {
  const std::vector<sim::ShopArticle> sample = sim::SampleCatalogue();
  std::vector<sim::ShopArticle> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Copies the samples in turn, so the sample catalogue must not be empty when n is above 0.
    // With 10 samples, i = 23 copies sample 3, numbers it 2000023 and adds "(Variante 2)"; the
    // first round keeps its names.
    sim::ShopArticle a = sample[i % sample.size()];
    a.id = std::to_string(2000000 + i);
    if (i >= sample.size()) a.name += fmt::format(" (Variante {})", i / sample.size());
    out.push_back(std::move(a));
  }
  return out;
}

std::vector<alltron::ArtikelAlltron> ScrapedArticles(
    const std::vector<sim::ShopArticle>& catalogue) {
  const html::Selector content = html::MustCompile("#contentWrapper");
  std::vector<alltron::ArtikelAlltron> out;
  out.reserve(catalogue.size());
  for (const sim::ShopArticle& a : catalogue) {
    const html::Document doc =
        html::Document::Parse(sim::shop_pages::ArticlePage(a, /*logged_in=*/true));
    for (const html::NodeId id : doc.Select(doc.Root(), content)) {
      alltron::ArtikelAlltron record = alltron::scrapeArticle(html::Element(doc, id), {});
      // A record without an article number is dropped, so the result can be shorter than the
      // catalogue; callers should count the records, not assume one per article.
      if (!record.Artikelnr.empty()) out.push_back(std::move(record));
    }
  }
  return out;
}

}  // namespace orvandel::bench
