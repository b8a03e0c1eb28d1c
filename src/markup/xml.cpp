/*
 * Builds the element tree from expat's callbacks. Decode registers the handlers and feeds the
 * text; the handlers share one State, whose stack of open elements says where the next child or
 * piece of text belongs. Namespace declarations arrive before the start tag they stand on, so they
 * wait in State until OnStart takes them. A handler that refuses something calls Stop, and Decode
 * returns that message with the tree built so far.
 */
#include "markup/xml.h"

#include <expat.h>

#include <climits>
#include <memory>

namespace orvandel::xml {

namespace {

// Separates namespace name and local name in the names expat reports; it cannot occur in
// XML 1.0 text.
constexpr char kSeparator = '\x01';

// With namespaces on, expat joins the two parts: "urn:a\x01item" becomes {"urn:a", "item"}, while
// "item", in no namespace, becomes {"", "item"}.
Name SplitName(const XML_Char* raw) {
  const std::string_view s(raw);
  const auto sep = s.find(kSeparator);
  if (sep == std::string_view::npos) return Name{"", std::string(s)};
  return Name{std::string(s.substr(0, sep)), std::string(s.substr(sep + 1))};
}

struct State {
  XML_Parser parser = nullptr;
  Document doc;
  // Open elements, innermost last. Each lives in its parent's children, which only grow
  // after the element is closed, so the pointers stay valid.
  std::vector<Element*> open;
  std::vector<NamespaceDecl> pending_namespaces;
  bool finished_root = false;
  std::string error;

  // Keeps the first message, since expat may still call a few handlers after a stop. XML_FALSE
  // makes the stop final; XML_Parse then returns an error status, which ends the loop in Decode.
  void Stop(std::string message) {
    if (error.empty()) error = std::move(message);
    XML_StopParser(parser, XML_FALSE);
  }
};

void XMLCALL OnStart(void* user, const XML_Char* name, const XML_Char** attrs) {
  auto* st = static_cast<State*>(user);
  Element* element = nullptr;
  if (st->open.empty()) {
    if (st->doc.has_root) return st->Stop("mehr als ein Wurzelelement");
    st->doc.has_root = true;
    element = &st->doc.root;
  } else {
    // The root is pushed at size 0, so 1024 levels fit; a start tag inside the 1024th open element
    // is refused before anything is added to the tree.
    if (st->open.size() >= kMaxDepth) return st->Stop("Elemente zu tief verschachtelt");
    st->open.back()->children.emplace_back();
    element = &st->open.back()->children.back();
  }
  element->name = SplitName(name);
  for (int i = 0; attrs[i] && attrs[i + 1]; i += 2) {
    element->attributes.push_back(Attribute{SplitName(attrs[i]), attrs[i + 1]});
  }
  element->namespaces = std::move(st->pending_namespaces);
  st->pending_namespaces.clear();
  st->open.push_back(element);
}

void XMLCALL OnEnd(void* user, const XML_Char*) {
  auto* st = static_cast<State*>(user);
  if (!st->open.empty()) st->open.pop_back();
}

// expat may deliver one run of text in several calls and without a closing zero, so each piece is
// appended by its length.
void XMLCALL OnText(void* user, const XML_Char* s, int len) {
  auto* st = static_cast<State*>(user);
  if (!st->open.empty()) st->open.back()->chardata.append(s, static_cast<std::size_t>(len));
}

void XMLCALL OnNamespaceStart(void* user, const XML_Char* prefix, const XML_Char* uri) {
  auto* st = static_cast<State*>(user);
  st->pending_namespaces.push_back(NamespaceDecl{prefix ? prefix : "", uri ? uri : ""});
}

void XMLCALL OnSkippedEntity(void* user, const XML_Char* name, int) {
  static_cast<State*>(user)->Stop(std::string("unbekannte Entität &") + name + ";");
}

// Stopping at the declaration itself keeps entities defined by the document from being expanded in
// its content.
void XMLCALL OnEntityDecl(void* user, const XML_Char* name, int, const XML_Char*, int,
                          const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
  static_cast<State*>(user)->Stop(std::string("Entitätsdeklaration ") + name + " nicht erlaubt");
}

struct ParserFree {
  void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

}  // namespace

const std::string* Element::Attr(std::string_view local) const {
  for (const auto& a : attributes) {
    if (a.name.space.empty() && a.name.local == local) return &a.value;
  }
  return nullptr;
}

// Looks at this element alone; inherited declarations have to be sought on the ancestors. An
// undeclared default namespace gives a pointer to an empty string, not nullptr.
const std::string* Element::Declared(std::string_view prefix) const {
  for (const auto& n : namespaces) {
    if (n.prefix == prefix) return &n.uri;
  }
  return nullptr;
}

Result<Document> Decode(std::string_view text) {
  std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree> parser(
      XML_ParserCreateNS("UTF-8", kSeparator));
  if (!parser) return {Document{}, Error("XML-Parser konnte nicht erstellt werden")};
  State st;
  st.parser = parser.get();
  XML_SetUserData(parser.get(), &st);
  XML_SetElementHandler(parser.get(), OnStart, OnEnd);
  XML_SetCharacterDataHandler(parser.get(), OnText);
  XML_SetNamespaceDeclHandler(parser.get(), OnNamespaceStart, nullptr);
  XML_SetSkippedEntityHandler(parser.get(), OnSkippedEntity);
  XML_SetEntityDeclHandler(parser.get(), OnEntityDecl);
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

  // Feed in pieces that fit expat's int length.
  XML_Status status = XML_STATUS_OK;
  std::size_t pos = 0;
  // The body runs once even for empty text, so that expat gets its final call and can report the
  // missing root. 1,500,000,000 bytes go in as 1,073,741,823 and then 426,258,177, with last set
  // only for the second piece.
  do {
    const std::size_t chunk = std::min<std::size_t>(text.size() - pos, INT_MAX / 2);
    const bool last = pos + chunk == text.size();
    status = XML_Parse(parser.get(), text.data() + pos, static_cast<int>(chunk), last);
    pos += chunk;
  } while (status == XML_STATUS_OK && pos < text.size());

  Error err;
  // Stop's message goes first, because expat itself would only report that parsing was aborted.
  if (!st.error.empty()) {
    err = Errorf("XML-Fehler in Zeile {}: {}", XML_GetCurrentLineNumber(parser.get()), st.error);
  } else if (status != XML_STATUS_OK) {
    err = Errorf("XML-Fehler in Zeile {}: {}", XML_GetCurrentLineNumber(parser.get()),
                 XML_ErrorString(XML_GetErrorCode(parser.get())));
  }
  return {std::move(st.doc), err};
}

}  // namespace orvandel::xml
