// Strict, namespace-aware XML decoding (expat) into a small generic element tree. Decoding
// stops at the first error and keeps what was read before it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace orvandel::xml {

/// An expanded name: namespace name (empty for none) and local name.
struct Name {
  std::string space;
  std::string local;
};

/// One attribute; namespace declarations are not attributes (see Element::namespaces).
struct Attribute {
  Name name;
  std::string value;
};

/// A namespace declaration on an element: prefix (empty for the default namespace) and
/// namespace name (empty when the declaration undeclares the default namespace).
struct NamespaceDecl {
  std::string prefix;
  std::string uri;
};

/// One element with its attributes, declarations, own character data and children.
struct Element {
  Name name;
  std::vector<Attribute> attributes;
  std::vector<NamespaceDecl> namespaces;
  /// Character data standing directly inside this element, all pieces concatenated (text
  /// inside child elements belongs to the children).
  std::string chardata;
  std::vector<Element> children;

  /// Value of the attribute with this local name and no namespace; nullptr when missing.
  const std::string* Attr(std::string_view local) const;
  /// Namespace name declared here for the prefix ("" for the default); nullptr when this
  /// element declares no such prefix.
  const std::string* Declared(std::string_view prefix) const;
};

/// The decoded tree; has_root is false when not even the root's start tag could be read.
struct Document {
  bool has_root = false;
  Element root;
};

/// Elements nested deeper than this end decoding with an error: the tree is recursive, and
/// a peer's deep enough answer would overflow the stack when it is walked or dropped.
inline constexpr std::size_t kMaxDepth = 1024;

/// Decodes well-formed XML: only the five predefined entities are known, and a document
/// type that declares or refers to other entities is an error. On an error the tree holds
/// everything decoded before it (also when the nesting goes beyond kMaxDepth).
Result<Document> Decode(std::string_view text);

}  // namespace orvandel::xml
