/*
 * Turns a search term into product records in stages: ask the shop over HTTP, take the XHTML
 * string out of the JSON reply, decode it into a tree of records, and pick the product entries
 * from that tree. Both public searches share AskSuggestions and Products; they differ in where the
 * client comes from and in how they treat a failed request or a status other than 200. Once a
 * reply is accepted, decoding returns no error, so a bad reply simply yields fewer records or
 * none. The CA file path and each pool's idle list are shared between threads, each under its own
 * mutex.
 */
#include "searchsuggestion/searchsuggestion.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>
#include <vector>

#include "base/log.h"
#include "base/text.h"
#include "base/utf8.h"
#include "net/http.h"

namespace orvandel::searchsuggestion {

namespace {

// The shop usually answers at once; this only keeps a hanging shop from freezing the search.
constexpr long kSuggestionTimeoutMs = 30'000;

bool IsChild(const xml::Element& e, std::string_view local) {
  return e.name.space == kXhtmlNamespace && e.name.local == local;
}

// An absent attribute leaves the field alone. When a second element decodes into the same record,
// an attribute it lacks therefore keeps the first element's value.
void TakeAttr(std::string& field, const xml::Element& e, std::string_view name) {
  if (const std::string* v = e.Attr(name)) field = *v;
}

void Decode(const xml::Element& e, Cb& out) {
  out.XMLName = e.name;
  out.String = e.chardata;
}

void Decode(const xml::Element& e, Cimg& out) {
  out.XMLName = e.name;
  TakeAttr(out.Attrsrc, e, "src");
}

void Decode(const xml::Element& e, Cspan& out) {
  out.XMLName = e.name;
  TakeAttr(out.Attrclass, e, "class");
  TakeAttr(out.Attrcontent, e, "content");
  TakeAttr(out.Attrdata_dash_popover_dash_content, e, "data-popover-content");
  TakeAttr(out.Attrdata_dash_popover_dash_type, e, "data-popover-type");
  TakeAttr(out.Attrid, e, "id");
  TakeAttr(out.Attrtitle, e, "title");
  for (const xml::Element& child : e.children) {
    if (IsChild(child, "b")) {
      Decode(child, out.Cb.Ensure());
    } else if (IsChild(child, "span")) {
      // The reference from emplace_back stays valid during the recursion, because the nested call
      // grows the new span's own list and not this one.
      Decode(child, out.Cspan.emplace_back());
    }
  }
  out.String = e.chardata;
}

void Decode(const xml::Element& e, Ca& out) {
  out.XMLName = e.name;
  TakeAttr(out.Attrclass, e, "class");
  TakeAttr(out.Attrhref, e, "href");
  for (const xml::Element& child : e.children) {
    if (IsChild(child, "img")) {
      Decode(child, out.Cimg.Ensure());
    } else if (IsChild(child, "span")) {
      Decode(child, out.Cspan.emplace_back());
    }
  }
}

void Decode(const xml::Element& e, Cli& out) {
  out.XMLName = e.name;
  TakeAttr(out.Attrclass, e, "class");
  for (const xml::Element& child : e.children) {
    if (IsChild(child, "a")) {
      Decode(child, out.Ca.Ensure());
    } else if (IsChild(child, "span")) {
      Decode(child, out.Cspan.emplace_back());
    }
  }
}

void Decode(const xml::Element& e, Cul& out) {
  out.XMLName = e.name;
  for (const xml::Element& child : e.children) {
    if (IsChild(child, "li")) Decode(child, out.Cli.emplace_back());
  }
}

void Decode(const xml::Element& e, Cdiv& out) {
  out.XMLName = e.name;
  TakeAttr(out.Attrclass, e, "class");
  if (const std::string* v = e.Declared("wildcard")) out.AttrXmlnswildcard = *v;
  if (const std::string* v = e.Declared("")) out.Attrxmlns = *v;
  for (const xml::Element& child : e.children) {
    if (IsChild(child, "div")) {
      // Sibling divs merge here: two inner divs whose lists hold 3 and 2 items end up as one Cul
      // with 5 Cli, in document order.
      Decode(child, out.Cdiv.Ensure());
    } else if (IsChild(child, "span")) {
      Decode(child, out.Cspan.emplace_back());
    } else if (IsChild(child, "ul")) {
      Decode(child, out.Cul.Ensure());
    }
  }
  out.String = e.chardata;
}

// Invalid bytes become U+FFFD, as a lenient JSON reader would read them.
std::string ValidUtf8(std::string_view text) {
  if (utf8::IsValid(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t rune = 0;
    const std::size_t n = utf8::Decode(text, pos, rune);
    // A genuine U+FFFD in the text takes this branch too and is written back unchanged.
    if (rune == utf8::kReplacement) {
      utf8::Append(out, rune);
    } else {
      out.append(text.substr(pos, n));
    }
    pos += n;
  }
  return out;
}

}  // namespace

std::string SuggestionUrl(std::string_view shop_base_url, std::string_view term) {
  return std::string(shop_base_url) + "/json/searchSuggestion?searchTerm=" + http::PathEscape(term);
}

namespace {

std::mutex g_ca_file_mutex;
std::string g_ca_file;

std::unique_ptr<http::Client> NewClient() {
  // Held while the options are built from the path, so that UseCaFile cannot change the string
  // during the read.
  std::lock_guard lock(g_ca_file_mutex);
  return std::make_unique<http::Client>(http::ClientOptions{g_ca_file});
}

Result<http::Response> AskSuggestions(http::Client& client, std::string_view shop_base_url,
                                      std::string_view term) {
  http::Request request;
  request.url = SuggestionUrl(shop_base_url, term);
  request.timeout_ms = kSuggestionTimeoutMs;
  request.follow_redirects = true;  // as the page requests do
  request.paced = true;             // the shop's pace holds for its searches as for its pages
  auto result = client.Do(request);
  // A search the shop refused for too many requests says so, as its pages do.
  if (result.value.cut_short) {
    // Cancellation is tested before refusals, and either message replaces the error that Do
    // returned.
    result.error = Error("abgebrochen mit Ctrl+C, nicht bearbeitet");
  } else if (result.value.refused != 0) {
    result.error = Errorf("Alltron hat zu viele Anfragen abgewiesen ({})", result.value.refused);
  }
  return result;
}

std::vector<SearchSuggestionAlltron> Products(const http::Response& response) {
  return getSearchSuggestions(xmlToSearchSuggestions(jsonToXmlResult(response.body)));
}

}  // namespace

namespace testing {
void UseCaFile(const std::string& path) {
  std::lock_guard lock(g_ca_file_mutex);
  g_ca_file = path;
}
}  // namespace testing

Clients::Clients() = default;
Clients::~Clients() = default;

std::unique_ptr<http::Client> Clients::Take() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      auto client = std::move(idle_.back());
      idle_.pop_back();
      return client;
    }
  }
  // Built after the pool's lock is released, so setting up a client does not block other threads,
  // and the pool's mutex is never held together with the CA file's. Clients are added only when
  // none is idle, so the pool grows no larger than the number in use at once.
  return NewClient();
}

// The client must not be null, since Take hands out what it finds in the list without checking.
void Clients::Give(std::unique_ptr<http::Client> client) {
  std::lock_guard lock(mutex_);
  idle_.push_back(std::move(client));
}

Result<std::vector<SearchSuggestionAlltron>> SearchSuggestion(std::string_view shop_base_url,
                                                              std::string_view term) {
  // The temporary client lives until the end of this statement, which covers the whole request.
  // The status is not looked at, so an error page goes through decoding like any other reply.
  auto [response, err] = AskSuggestions(*NewClient(), shop_base_url, term);
  if (err) {
    log::Line(err.Text());
    return {{}, err};
  }
  return {Products(response), Error()};
}

Result<std::vector<SearchSuggestionAlltron>> SearchSuggestionOrStatus(
    Clients& clients, std::string_view shop_base_url, std::string_view term) {
  std::unique_ptr<http::Client> client = clients.Take();
  auto [response, err] = AskSuggestions(*client, shop_base_url, term);
  // Given back before the checks, so the early returns below cannot keep the client from the pool.
  clients.Give(std::move(client));
  if (err) return {{}, err};
  if (response.status != 200) return {{}, Error("Status " + std::to_string(response.status))};
  return {Products(response), Error()};
}

std::string jsonToXmlResult(std::string_view reply) {
  std::string result;
  std::string problem;
  try {
    // The parser throws on invalid UTF-8, so without the repair one bad byte would lose the whole
    // reply. The ordered type keeps members as sent, which decides between spellings:
    // {"result":"b","Result":"a"} gives "a", where sorted keys would give "b".
    const auto doc = nlohmann::ordered_json::parse(ValidUtf8(reply));
    if (!doc.is_object()) {
      problem = "Antwort ist kein JSON-Objekt, sondern " + std::string(doc.type_name());
    } else {
      // Every key that matches sets the member, so the last one wins.
      for (const auto& [key, value] : doc.items()) {
        if (!text::EqualsIgnoringAsciiCase(key, "result")) continue;
        if (value.is_string()) {
          result = value.get<std::string>();
        } else if (!value.is_null() && problem.empty()) {
          // Only the first wrong type is reported, and a string found under another spelling is
          // kept. A null is passed over silently.
          problem = "\"" + key + "\" ist kein Text, sondern " + std::string(value.type_name());
        }
      }
    }
  } catch (const nlohmann::json::exception& e) {
    problem = e.what();
  }
  if (!problem.empty()) log::Line("error:" + problem);
  return result;
}

Cdiv xmlToSearchSuggestions(std::string_view fragment) {
  Cdiv root;
  auto [doc, err] = xml::Decode(fragment);
  (void)err;  // a broken fragment gives what was decoded before the fault
  // Only the root's local name is tested. A div outside the XHTML namespace is accepted, but
  // children outside it are not found, so it leads to no products.
  if (!doc.has_root || doc.root.name.local != "div") return root;
  Decode(doc.root, root);
  return root;
}

std::vector<SearchSuggestionAlltron> getSearchSuggestions(const Cdiv& root) {
  std::vector<SearchSuggestionAlltron> out;
  // The expected path is div, div, ul, li; a tree without the inner div or its list gives an empty
  // result.
  if (!root.Cdiv || !root.Cdiv->Cul) return out;
  for (const Cli& item : root.Cdiv->Cul->Cli) {
    // The whole attribute is compared, so an additional class or a different order skips the item.
    if (item.Attrclass != "suggestProductItem listItem") continue;
    // Guards the dereference and the indexes 0 and 1 below. The spans are told apart by position
    // alone: the first carries name and article number, the second the price.
    if (!item.Ca || item.Ca->Cspan.size() < 2) continue;
    const Ca& anchor = *item.Ca;
    SearchSuggestionAlltron s;
    s.Name = anchor.Cspan[0].String;
    s.Link = anchor.Attrhref;
    s.ArticleId = anchor.Cspan[0].Attrtitle;
    // A missing image does not drop the product; its path just stays empty.
    s.ImagePath = anchor.Cimg ? anchor.Cimg->Attrsrc : std::string();
    s.UVP = anchor.Cspan[1].Attrcontent;
    s.Amount = 1;
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace orvandel::searchsuggestion
