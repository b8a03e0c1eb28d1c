// Pages of the fake shop, shaped like the real shop's: the article page with its info list,
// price boxes and fact list, the login form, the cart table (written without tbody, as the
// real page is) and the suggestion fragment.
#include <fmt/format.h>

#include <set>

#include "base/json_writer.h"
#include "base/text.h"
#include "net/http.h"
#include "sim/shop/fake_shop.h"

namespace orvandel::sim {

namespace {

// "1499.00" -> "1'499.00", the way Swiss shops write prices.
std::string SwissPrice(std::string_view price) {
  // A price without a dot counts as whole francs: substr with npos takes all of it, and ".00" is
  // appended, so "89" becomes "89.00".
  const auto dot = price.find('.');
  std::string whole(price.substr(0, dot));
  const std::string rest = dot == std::string_view::npos ? ".00" : std::string(price.substr(dot));
  // Works from right to left, so an inserted apostrophe never shifts the positions still to come:
  // "1234567" gets one at 4, then at 1, giving "1'234'567". The size is cast to int first because
  // an unsigned size below 3 would wrap around; with three digits or fewer the loop does not run.
  for (int i = static_cast<int>(whole.size()) - 3; i > 0; i -= 3)
    whole.insert(static_cast<std::size_t>(i), "'");
  return whole + rest;
}

// Keeps ASCII letters and digits and turns a run of anything else into one hyphen, so `Monitor 27"
// IPS` gives "monitor-27-ips". The bytes of a multi-byte character collapse into a single hyphen
// in the same way. A name without letters or digits gives an empty slug.
std::string Slug(std::string_view name) {
  std::string out;
  for (const char ch : text::ToLower(name)) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      // No hyphen is written while the result is empty, so a slug never starts with one.
      out += ch;
    } else if (!out.empty() && out.back() != '-') {
      out += '-';
    }
    // A pass adds at most one byte, so the slug stops at exactly 60 bytes at the latest. The cut
    // may fall right after a hyphen, which the trimming below removes.
    if (out.size() >= 60) break;
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out;
}

// Leaves body open for kFoot to close, so a page is Head, balanced content, then kFoot. The title
// is escaped here; callers pass it raw, as escaping it beforehand would show entities as text.
std::string Head(std::string_view title) {
  return fmt::format(
      "<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>{} | Alltron</title>\n<link rel=\"stylesheet\" href=\"/css/shop.css\">\n</head>\n"
      "<body>\n<div id=\"header\"><div class=\"bd\"><a class=\"logo\" href=\"/\">Alltron AG</a>"
      "<form class=\"search\" action=\"/suche\"><input type=\"text\" "
      "name=\"q\"></form></div></div>\n",
      shop_pages::EscapeHtml(title));
}

// Finished markup with entities already in it, so it is appended as it is and must not go through
// EscapeHtml.
constexpr std::string_view kFoot =
    "<div id=\"footer\"><div class=\"bd\"><p>Alltron AG &middot; Distribution f&uuml;r "
    "IT-Fachh&auml;ndler</p></div></div>\n</body>\n</html>\n";

// Case-insensitive position of the term in the name, when lower-casing keeps byte offsets.
std::size_t FindTerm(std::string_view name, std::string_view term) {
  if (term.empty()) return std::string_view::npos;
  const std::string lower_name = text::ToLower(name);
  const std::string lower_term = text::ToLower(term);
  // The caller applies the offset found in the lower-case copy to the original name. If
  // lower-casing changed a length, that offset could cut the name in the wrong place, so such a
  // name gets no match.
  if (lower_name.size() != name.size() || lower_term.size() != term.size()) {
    return std::string_view::npos;
  }
  return lower_name.find(lower_term);
}

}  // namespace

// The result is not HTML-escaped; the pages do that when they write it into an attribute. Number
// "1012345" with the name "ThinkPad T14" gives "/artikel/1012345/thinkpad-t14".
std::string ShopArticle::Link() const { return "/artikel/" + id + "/" + Slug(name); }

std::string ShopArticle::ImagePath() const { return "/media/produkte/" + id + "_klein.jpg"; }

namespace shop_pages {

// Replaces characters in a single pass, so the "&" of an entity it has just written is not escaped
// again. Escaping a text twice does change it: "&" becomes "&amp;" and then "&amp;amp;". Both
// kinds of quotes are covered, which lets the result stand in attribute values as well as in text.
std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Each variant changes one spot of the usual markup. kOtherArticle has no branch here: the
// function renders the article it is given, so the caller has to pass the other one. Variants that
// touch the purchase price show only when logged_in is true.
std::string ArticlePage(const ShopArticle& a, bool logged_in, PageVariant variant) {
  std::string page = Head(a.name);
  page += "<div id=\"contentWrapper\">\n<div class=\"productDetail\">\n";
  page += fmt::format("<div class=\"productImage\"><img src=\"{}\" alt=\"{}\"></div>\n",
                      EscapeHtml(a.ImagePath()), EscapeHtml(a.name));
  page += "<div class=\"bd\">\n";
  if (variant == PageVariant::kExtraWrapper) page += "<div class=\"productMain\">\n";
  page += fmt::format("<h2>{}</h2>\n", EscapeHtml(a.name));
  page += "<ul class=\"articleInfos\">\n";
  page += fmt::format("<li class=\"artnr\">Artikel-Nr.: {}</li>\n", EscapeHtml(a.id));
  page += fmt::format("<li class=\"facturer\">Herstellernummer: {}</li>\n",
                      EscapeHtml(a.manufacturer_number));
  page += fmt::format(
      "<li class=\"instock\"><span class=\"stockState\"><span>{}</span> <i class=\"icon\"></i>"
      "</span></li>\n",
      EscapeHtml(a.stock));
  // Without a delivery note the whole list item is left out, rather than written empty.
  if (!a.on_order.empty()) {
    page += fmt::format(
        "<li class=\"onOrder productsOnOrder\"><span class=\"negative showDelivery\">{}</span>"
        "</li>\n",
        EscapeHtml(a.on_order));
  }
  page += "</ul>\n";
  if (variant == PageVariant::kDescEmpty) {
    page += "<div class=\"desc\">\n</div>\n";
  } else {
    page += fmt::format("<div class=\"{}\">\n  {}\n</div>\n",
                        variant == PageVariant::kDescRenamed ? "teaser" : "desc",
                        EscapeHtml(a.short_description));
  }
  page += "</div>\n";
  // With the extra wrapper open, the closing tag before this line ends productMain and this one
  // ends "bd"; otherwise the earlier tag already ended "bd". The two wrapper conditions must stay
  // the same to keep the page balanced.
  if (variant == PageVariant::kExtraWrapper) page += "</div>\n";
  page += fmt::format(
      "<div class=\"productPriceCnt ym-noprint\"><span class=\"uvp\" content=\"{}\">UVP CHF {}"
      "</span> <span class=\"vat\">inkl. MwSt.</span></div>\n",
      EscapeHtml(a.uvp), EscapeHtml(SwissPrice(a.uvp)));
  page += "<form id=\"cartForm\" action=\"/warenkorb/hinzufuegen\" method=\"post\">\n";
  // The content attribute carries the plain value, such as "1499.00", and the text the Swiss form
  // "CHF 1'499.00". kPriceInWords replaces only the attribute, so the text still shows the number.
  if (logged_in && variant != PageVariant::kNoPrice) {
    page += fmt::format(
        "<span class=\"priceWrapper\"><span class=\"{}\" content=\"{}\">CHF {}</span>"
        "</span>\n<input type=\"text\" name=\"qty\" value=\"1\" class=\"quantity\">"
        "<button type=\"submit\">In den Warenkorb</button>\n",
        variant == PageVariant::kRenamedClass ? "priceValue" : "price",
        variant == PageVariant::kPriceInWords ? "auf Anfrage" : EscapeHtml(a.price),
        EscapeHtml(SwissPrice(a.price)));
  } else if (logged_in) {
    page +=
        "<span class=\"priceWrapper\"><span class=\"onRequest\">Preis auf Anfrage</span>"
        "</span>\n";
  } else {
    page += "<span class=\"loginHint\">Preise nach <a href=\"/anmelden\">Anmeldung</a></span>\n";
  }
  page += "</form>\n";
  page += "<div class=\"productDetailInfoCnt\">\n<dl>\n";
  // Shifts the later entries by one: weight moves from second to third place and warranty from
  // fourth to fifth. kRowRemoved shifts the other way, with warranty third.
  if (variant == PageVariant::kExtraFact) page += "<dt>Farbe</dt><dd>Schwarz</dd>\n";
  page += fmt::format("<dt>Hersteller</dt><dd>{}</dd>\n", EscapeHtml(a.manufacturer));
  if (variant != PageVariant::kRowRemoved) {
    page += fmt::format("<dt>{}</dt><dd>{} kg</dd>\n",
                        variant == PageVariant::kLabelRenamed ? "Versandgewicht" : "Gewicht",
                        EscapeHtml(a.weight_kg));
  }
  page += fmt::format("<dt>Kategorie</dt><dd>{}</dd>\n", EscapeHtml(a.category));
  page += fmt::format("<dt>Herstellergarantie</dt><dd>{}</dd>\n", EscapeHtml(a.warranty));
  page += "</dl>\n</div>\n</div>\n</div>\n";
  page += kFoot;
  return page;
}

std::string LoginPage(const std::string& token, std::string_view message) {
  std::string page = Head("Anmelden");
  page += "<div id=\"contentWrapper\">\n";
  if (!message.empty()) {
    page += fmt::format("<p class=\"errorMessage\">{}</p>\n", EscapeHtml(message));
  }
  page += "<form id=\"login\" action=\"/action/account/login\" method=\"post\">\n";
  page += "<h1>Anmelden</h1>\n";
  page +=
      "<div class=\"ym-fbox\"><label for=\"email\">E-Mail</label>"
      "<input type=\"text\" id=\"email\" name=\"email\"></div>\n";
  page +=
      "<div class=\"ym-fbox\"><label for=\"password\">Passwort</label>"
      "<input type=\"password\" id=\"password\" name=\"password\"></div>\n";
  // LoginPageTokenMoved searches for this input field and for the form's opening tag as exact
  // text, so a change to either here must be repeated there.
  page += fmt::format(
      "<div class=\"ym-fbox-footer\"><input type=\"hidden\" name=\"csrf\" value=\"{}\">"
      "<button type=\"submit\" class=\"ym-button\">Anmelden</button></div>\n",
      EscapeHtml(token));
  page += "<div class=\"ym-fbox\"><a href=\"/passwort-vergessen\">Passwort vergessen?</a></div>\n";
  page += "</form>\n</div>\n";
  page += kFoot;
  return page;
}

std::string LoginPageTokenMoved(const std::string& token) {
  // The hidden field now opens the form, before the heading; the footer holds only the button.
  std::string page = LoginPage(token);
  const std::string field =
      fmt::format("<input type=\"hidden\" name=\"csrf\" value=\"{}\">", EscapeHtml(token));
  const auto at = page.find(field);
  // The old field goes before the new one is inserted further up. A step whose text is not found
  // is skipped without an error.
  if (at != std::string::npos) page.erase(at, field.size());
  const std::string form_open =
      "<form id=\"login\" action=\"/action/account/login\" method=\"post\">\n";
  const auto open = page.find(form_open);
  if (open != std::string::npos) page.insert(open + form_open.size(), field + "\n");
  return page;
}

// Takes no login state although it shows purchase prices, so that check belongs to the caller. The
// article pointers are dereferenced and must not be null. An empty list gives a table with just
// its heading row.
std::string CartPage(const std::vector<std::pair<const ShopArticle*, std::string>>& lines) {
  std::string page = Head("Warenkorb");
  page += "<div id=\"contentWrapper\">\n<h1>Warenkorb</h1>\n";
  page +=
      "<form id=\"checkoutShippingForm\" action=\"/warenkorb/aktualisieren\" method=\"post\">\n";
  page += "<table class=\"cartTable\">\n";
  page +=
      "<tr class=\"headRow\"><th>Bild</th><th>Artikel</th><th>Artikel-Nr.</th><th></th>"
      "<th>Preis</th><th>Menge</th></tr>\n";
  for (const auto& [a, amount] : lines) {
    const std::string link = EscapeHtml(a->Link());
    page += "<tr class=\"topRow\">\n";
    page += fmt::format("<td class=\"col1\"><img src=\"{}\" alt=\"\"></td>\n",
                        EscapeHtml(a->ImagePath()));
    page +=
        fmt::format("<td class=\"col2\"><a href=\"{}\">{}</a></td>\n", link, EscapeHtml(a->name));
    page += fmt::format("<td class=\"col3\"><a href=\"{}\">{}</a></td>\n", link, EscapeHtml(a->id));
    page += "<td class=\"col4\"></td>\n";
    page += fmt::format("<td class=\"col5\">CHF {}</td>\n", EscapeHtml(SwissPrice(a->price)));
    // The field name carries the article number, so number "1012345" with amount "2" gives
    // name="qty[1012345]" and value="2".
    page += fmt::format(
        "<td class=\"col6\"><div class=\"ym-fbox\"><div class=\"ym-fbox-text\"><input "
        "type=\"text\" class=\"ym-fbox-text-new size-s quantity\" name=\"qty[{}]\" value=\"{}\">"
        "</div></div></td>\n",
        EscapeHtml(a->id), EscapeHtml(amount));
    page += "</tr>\n";
    page += fmt::format("<tr class=\"bottomRow\"><td colspan=\"6\">{}</td></tr>\n",
                        EscapeHtml(a->stock));
  }
  page += "</table>\n</form>\n</div>\n";
  page += kFoot;
  return page;
}

std::string SimplePage(std::string_view title, std::string_view message) {
  // The title goes raw to both Head and the heading, since each place escapes it once.
  return Head(title) +
         fmt::format("<div id=\"contentWrapper\"><h1>{}</h1><p>{}</p></div>\n", EscapeHtml(title),
                     EscapeHtml(message)) +
         std::string(kFoot);
}

std::string SuggestionFragment(const std::vector<const ShopArticle*>& articles,
                               std::string_view term, bool highlight) {
  std::string out =
      "<div xmlns=\"http://www.w3.org/1999/xhtml\" class=\"suggestResult\">"
      "<div class=\"suggestList\"><ul>";
  if (!articles.empty()) out += "<li class=\"suggestHeadline listItem\"><span>Produkte</span></li>";
  // The set drops duplicates and sorts: articles from notebooks, monitors and notebooks list
  // monitors, then notebooks, once each.
  std::set<std::string> categories;
  for (const ShopArticle* a : articles) {
    std::string name = EscapeHtml(a->name);
    // Searches the raw name, because in the escaped one a term like "amp" would match inside
    // "&amp;".
    const std::size_t at = highlight ? FindTerm(a->name, term) : std::string_view::npos;
    if (at != std::string_view::npos) {
      // The three parts are escaped separately so that the b tags stay markup. For "Lenovo
      // ThinkPad" and "think" the offset is 7, giving "Lenovo ", "Think" and "Pad"; the original
      // capitals are kept and only the first match is marked.
      name = EscapeHtml(a->name.substr(0, at)) + "<b>" +
             EscapeHtml(a->name.substr(at, term.size())) + "</b>" +
             EscapeHtml(a->name.substr(at + term.size()));
    }
    // The name is already escaped at this point and goes in unchanged. The price shown is the
    // retail price, so suggestions reveal no purchase price.
    out += fmt::format(
        "<li class=\"suggestProductItem listItem\"><a class=\"suggestLink\" href=\"{}\">"
        "<img src=\"{}\" alt=\"\"/><span class=\"suggestName\" title=\"{}\">{}</span>"
        "<span class=\"suggestPrice\" content=\"{}\">CHF {}</span></a></li>",
        EscapeHtml(a->Link()), EscapeHtml(a->ImagePath()), EscapeHtml(a->id), name,
        EscapeHtml(a->uvp), EscapeHtml(SwissPrice(a->uvp)));
    categories.insert(a->category);
  }
  if (!categories.empty()) {
    out += "<li class=\"suggestHeadline listItem\"><span>Kategorien</span></li>";
  }
  for (const std::string& c : categories) {
    out += fmt::format(
        "<li class=\"suggestCategoryItem listItem\"><a href=\"/{}\"><span>{}</span></a></li>",
        EscapeHtml(c), EscapeHtml(c));
  }
  // Written even when no article matched. The term is escaped for the URL first and for HTML
  // second; the other way round, the characters of an entity would become part of the search term.
  out += fmt::format(
      "<li class=\"suggestAllResults listItem\"><a href=\"/suche?q={}\"><span>Alle Resultate "
      "anzeigen</span></a></li>",
      EscapeHtml(http::QueryEscape(term)));
  out += "</ul></div></div>";
  return out;
}

// The fragment is full of double quotes, so it goes through the JSON writer as a string value
// instead of being pasted between quotes.
std::string SuggestionReply(std::string_view fragment) {
  json::Writer w;
  w.BeginObject();
  w.Key("result");
  w.String(fragment);
  w.EndObject();
  return w.Take();
}

}  // namespace shop_pages

}  // namespace orvandel::sim
