// Search suggestions of the web shop: the term goes to the suggestion endpoint, whose JSON
// reply carries an XHTML fragment; its product entries become SearchSuggestionAlltron records.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "markup/xml.h"
#include "net/http.h"

namespace orvandel::searchsuggestion {

/// Namespace name of XHTML 1.0; fragment children are found only in this namespace.
inline constexpr std::string_view kXhtmlNamespace = "http://www.w3.org/1999/xhtml";

/// One suggested product. Each field's CSV column is its own name (left out when empty).
struct SearchSuggestionAlltron {
  std::string Name;       ///< product name as the suggestion list shows it
  std::string Link;       ///< path of the product page on the shop (no base address)
  std::string ArticleId;  ///< the shop's article number
  std::string ImagePath;  ///< thumbnail address as the fragment gives it
  std::string UVP;        ///< recommended retail price as the fragment gives it
  double Amount = 0;      ///< quantity wanted; 1 for every record made from a fragment
};

/// An optional child record with value semantics (copies are deep), for recursive records.
template <typename T>
class Maybe {
 public:
  Maybe() = default;
  Maybe(const Maybe& other) : p_(other.p_ ? std::make_unique<T>(*other.p_) : nullptr) {}
  Maybe(Maybe&&) noexcept = default;
  Maybe& operator=(const Maybe& other) {
    if (this != &other) p_ = other.p_ ? std::make_unique<T>(*other.p_) : nullptr;
    return *this;
  }
  Maybe& operator=(Maybe&&) noexcept = default;
  ~Maybe() = default;

  explicit operator bool() const { return p_ != nullptr; }
  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }
  /// The record, made empty first when absent.
  T& Ensure() {
    if (!p_) p_ = std::make_unique<T>();
    return *p_;
  }

 private:
  std::unique_ptr<T> p_;
};

// The fragment records: one per element. Single-record fields hold the XHTML child of that
// name (several such children decode into the same record: later values replace earlier
// ones, lists grow); list fields hold the children in document order; attribute fields take
// attributes without a namespace; String is the character data standing directly inside.

struct Cb {
  xml::Name XMLName;
  std::string String;
};

struct Cimg {
  xml::Name XMLName;
  std::string Attrsrc;
};

struct Cspan {
  xml::Name XMLName;
  std::string Attrclass;
  std::string Attrcontent;
  std::string Attrdata_dash_popover_dash_content;
  std::string Attrdata_dash_popover_dash_type;
  std::string Attrid;
  std::string Attrtitle;
  Maybe<::orvandel::searchsuggestion::Cb> Cb;
  std::vector<::orvandel::searchsuggestion::Cspan> Cspan;
  std::string String;
};

struct Ca {
  xml::Name XMLName;
  std::string Attrclass;
  std::string Attrhref;
  Maybe<::orvandel::searchsuggestion::Cimg> Cimg;
  std::vector<::orvandel::searchsuggestion::Cspan> Cspan;
};

struct Cli {
  xml::Name XMLName;
  std::string Attrclass;
  Maybe<::orvandel::searchsuggestion::Ca> Ca;
  std::vector<::orvandel::searchsuggestion::Cspan> Cspan;
};

struct Cul {
  xml::Name XMLName;
  std::vector<::orvandel::searchsuggestion::Cli> Cli;
};

struct Cdiv {
  xml::Name XMLName;
  std::string Attrclass;
  std::string AttrXmlnswildcard;  ///< the declaration of the prefix "wildcard"
  std::string Attrxmlns;          ///< the default namespace declaration
  Maybe<::orvandel::searchsuggestion::Cdiv> Cdiv;
  std::vector<::orvandel::searchsuggestion::Cspan> Cspan;
  Maybe<::orvandel::searchsuggestion::Cul> Cul;
  std::string String;
};

/// Asks the shop for suggestions to the term and returns its product entries. When the
/// request cannot be made, writes the log line with the error and returns the error (the
/// caller reports it and goes back to its menu).
Result<std::vector<SearchSuggestionAlltron>> SearchSuggestion(std::string_view shop_base_url,
                                                              std::string_view term);
/// Clients for the suggestions of one batch, each keeping its connection to the shop: a
/// batch asks hundreds of them (a few at once), and each would otherwise set up a connection
/// of its own. The connections close with the pool, so none outlives the batch. Thread-safe.
class Clients {
 public:
  Clients();
  ~Clients();
  Clients(const Clients&) = delete;
  Clients& operator=(const Clients&) = delete;

  /// An idle client (a new one when none is idle), and back to the pool after its request.
  std::unique_ptr<http::Client> Take();
  void Give(std::unique_ptr<http::Client> client);

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<http::Client>> idle_;
};

/// SearchSuggestion for callers that must tell "no such product" from "no answer": an answer
/// with a status other than 200 is an error as well ("Status 503"). Writes no log line. The
/// request goes through one of the pool's clients.
Result<std::vector<SearchSuggestionAlltron>> SearchSuggestionOrStatus(
    Clients& clients, std::string_view shop_base_url, std::string_view term);

/// The address asked for a term: base + "/json/searchSuggestion?searchTerm=" + the term
/// escaped as one path segment (blank %20, "&" unchanged, "ä" %C3%A4).
std::string SuggestionUrl(std::string_view shop_base_url, std::string_view term);

/// The "result" member (key in any letter case) of the JSON reply; a reply that does not
/// decode writes the log line "error:" and the message, and gives what was decoded.
std::string jsonToXmlResult(std::string_view reply);

/// Decodes the fragment (strict XML, namespace-aware); the root must be a div. What was
/// decoded before an error is kept; another root gives an empty tree.
Cdiv xmlToSearchSuggestions(std::string_view fragment);

/// The product entries (list items of class exactly "suggestProductItem listItem") of the
/// tree's inner div's list, in document order, each with Amount 1. Items without an anchor
/// or with fewer than two spans in it are skipped.
std::vector<SearchSuggestionAlltron> getSearchSuggestions(const Cdiv& root);

/// Hooks for tests only.
namespace testing {
/// Suggestions asked afterwards trust only this CA file (empty: the system's trust store).
void UseCaFile(const std::string& path);
}  // namespace testing

}  // namespace orvandel::searchsuggestion
