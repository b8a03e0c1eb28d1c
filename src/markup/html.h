// HTML pages as browsers see them (gumbo builds the tree, implied elements such as tbody
// included) and a CSS Level 3 selector engine over that tree, for scraping the web shop.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace orvandel::html {

namespace detail {
struct Program;
}

/// A compiled selector group. Compile once, match many times; a default Selector matches
/// nothing. Supports type and universal selectors, #id, .class, attribute selectors
/// (= ~= |= ^= $= *=, quoted or bare values), :first-child, :last-child, :only-child,
/// :nth-child(), :nth-last-child(), :not(simple), the combinators descendant > + ~ and
/// groups with ",".
class Selector {
 public:
  Selector() = default;
  /// Compiles the selector text; a text that does not parse gives an invalid Selector and
  /// an error (never a crash).
  static Result<Selector> Compile(std::string_view text);
  /// True when the selector compiled.
  bool Valid() const { return program_ != nullptr; }

 private:
  friend class Document;
  std::shared_ptr<const detail::Program> program_;
};

/// Index of a node in its Document; nodes are numbered in document order.
using NodeId = std::uint32_t;

class Element;

/// A parsed page. Texts are UTF-8; invalid bytes become U+FFFD.
class Document {
 public:
  /// Nesting deeper than this (after a rough count of open elements) cuts the input there:
  /// the parser needs quadratic time on deep trees, and no real page comes near it.
  static constexpr std::size_t kMaxDepth = 1024;

  Document();
  /// Parses a whole HTML page the way a browser does.
  static Document Parse(std::string_view html);

  /// The document node (parent of the html element).
  NodeId Root() const { return 0; }
  /// Elements inside scope (scope itself excluded) that match, in document order.
  /// Combinators may look at ancestors outside scope.
  std::vector<NodeId> Select(NodeId scope, const Selector& selector) const;
  /// First element inside scope that matches.
  std::optional<NodeId> SelectFirst(NodeId scope, const Selector& selector) const;
  /// True when the node is an element matching the selector.
  bool Matches(NodeId node, const Selector& selector) const;

  /// Lower-case tag name of an element; empty for other nodes.
  std::string_view Name(NodeId node) const;
  /// Attribute value (names compare in lower case); nullptr when missing.
  const std::string* Attr(NodeId node, std::string_view name) const;
  /// All text inside the node, descendants included, in document order (comments excluded).
  std::string Text(NodeId node) const;

  /// "The text of S": the texts of all matches inside scope joined, trimmed (Unicode white space).
  std::string TextOf(NodeId scope, const Selector& selector) const;
  /// "Attribute A of S": the attribute of the first match inside scope, trimmed; empty when
  /// nothing matches or the attribute is missing.
  std::string AttrOf(NodeId scope, const Selector& selector, std::string_view name) const;

  /// Number of nodes (document, elements, texts).
  std::size_t Size() const;

  struct Impl;

 private:
  // Immutable after parsing, so copies share it.
  std::shared_ptr<const Impl> impl_;
};

/// One element of a Document, as handed to scraping handlers. Valid as long as its Document.
class Element {
 public:
  Element(const Document& doc, NodeId id) : doc_(&doc), id_(id) {}
  const Document& Doc() const { return *doc_; }
  NodeId Id() const { return id_; }
  std::string_view Name() const { return doc_->Name(id_); }
  /// Attribute value without trimming; empty when missing.
  std::string Attr(std::string_view name) const;
  /// All text inside the element (not trimmed).
  std::string Text() const { return doc_->Text(id_); }
  /// The text of S inside this element (trimmed).
  std::string ChildText(const Selector& selector) const { return doc_->TextOf(id_, selector); }
  /// Attribute A of the first match of S inside this element (trimmed).
  std::string ChildAttr(const Selector& selector, std::string_view name) const {
    return doc_->AttrOf(id_, selector, name);
  }
  /// The matches of S inside this element, in document order.
  std::vector<Element> Select(const Selector& selector) const;

 private:
  const Document* doc_;
  NodeId id_;
};

/// Compiles a selector that is part of the program's own code; an invalid one matches
/// nothing (the selector tests catch such mistakes).
Selector MustCompile(std::string_view text);

/// Cuts the input where the rough count of open elements first goes beyond max_depth.
/// Exposed for tests.
std::string_view BoundNesting(std::string_view html, std::size_t max_depth);

}  // namespace orvandel::html
