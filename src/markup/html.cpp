/*
 * Parses HTML with Gumbo into a flat array of nodes and answers CSS selector queries on it.
 * Selector::Compile runs the Parser over the selector text and keeps the resulting Program.
 * Document::Parse first bounds the markup with BoundNesting, then BuildTree copies Gumbo's tree in
 * document order, so that a subtree is the contiguous index range from a node to its end. Select
 * and SelectFirst scan such a range and hand each candidate to MatchGroup, which works from the
 * rightmost compound back to the left. A NodeId is an index into that array and has a meaning only
 * with the Document it came from.
 */
#include "markup/html.h"

#include <gumbo.h>

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "base/text.h"
#include "base/utf8.h"

namespace orvandel::html {

// ---------------------------------------------------------------------------------------
// Compiled selectors

namespace detail {

// In this order the forms [a], [a=v], [a~=v], [a|=v], [a^=v], [a$=v] and [a*=v].
enum class AttrOp { kExists, kEquals, kIncludes, kDash, kPrefix, kSuffix, kSubstring };

// One test on a single element. The kind decides which other fields count: name for type, id,
// class and attribute tests, a and b for the two nth kinds, negated for kNot.
struct Simple {
  enum Kind {
    kType,
    kId,
    kClass,
    kAttr,
    kFirstChild,
    kLastChild,
    kOnlyChild,
    kNthChild,
    kNthLastChild,
    kNot,
    // Comes only from '*' inside :not(); elsewhere '*' simply adds no test to its compound.
    kAny
  };
  Kind kind = kType;
  std::string name;  // tag, id, class or attribute name
  AttrOp op = AttrOp::kExists;
  std::string value;            // attribute value (lower case when ignore_case)
  bool ignore_case = false;     // the attribute's values compare without regard to case
  std::int64_t a = 0, b = 0;    // an+b
  // A vector because a Simple cannot hold another Simple by value.
  std::vector<Simple> negated;  // one entry for :not()
};

// The tests that one and the same element must all pass, such as div.a[href].
struct Compound {
  // Stays 0 in the first compound, where MatchFrom returns before looking at it.
  char combinator = 0;          // how this compound relates to the previous one: ' ', '>', '+', '~'
  std::vector<Simple> simples;  // empty: universal
};

// Compounds joined by combinators: "ul > li a" is stored as ul, then li with '>', then a with ' '.
struct Complex {
  std::vector<Compound> compounds;  // left to right
};

// The comma-separated alternatives of a selector; an element matches when one of them does.
struct Program {
  std::vector<Complex> group;
};

}  // namespace detail

namespace {

using detail::AttrOp;
using detail::Complex;
using detail::Compound;
using detail::Program;
using detail::Simple;

bool IsCssSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
// The cast matters: isxdigit is undefined for negative values, which bytes from 0x80 on have where
// char is signed.
bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
// CSS allows non-ASCII characters in names. In UTF-8 their bytes are all 0x80 or higher, so
// accepting those bytes takes such characters whole without decoding them.
bool IsNameStart(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u >= 0x80;
}
bool IsNameChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return IsNameStart(c) || (u >= '0' && u <= '9') || u == '-';
}

// Attributes whose values HTML documents compare without regard to (ASCII) case in
// attribute selectors, as browsers do: `input[type='HIDDEN']` finds type="hidden".
bool CaseInsensitiveValues(std::string_view attribute) {
  static constexpr std::string_view kNames[] = {
      "accept",     "accept-charset", "align",     "alink",    "axis",     "bgcolor", "charset",
      "checked",    "clear",          "codetype",  "color",    "compact",  "declare", "defer",
      "dir",        "direction",      "disabled",  "enctype",  "face",     "frame",   "hreflang",
      "http-equiv", "lang",           "language",  "link",     "media",    "method",  "multiple",
      "nohref",     "noresize",       "noshade",   "nowrap",   "readonly", "rel",     "rev",
      "rules",      "scope",          "scrolling", "selected", "shape",    "target",  "text",
      "type",       "valign",         "valuetype", "vlink"};
  // Compares exactly, so the attribute name must already be in lower case, as ParseAttribute
  // passes it.
  return std::find(std::begin(kNames), std::end(kNames), attribute) != std::end(kNames);
}

// Recursive descent over the selector text. Each step starts at pos_ and leaves it after what it
// consumed; the first error ends the whole parse, so partly filled results are simply dropped by
// Compile.
class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  // A comma demands another selector: for "a," the loop calls ParseComplex once more at the end of
  // the text, which fails with "Selektor fehlt". An empty text fails the same way.
  Error ParseGroup(Program& out) {
    SkipSpace();
    for (;;) {
      Complex complex;
      if (Error err = ParseComplex(complex)) return err;
      out.group.push_back(std::move(complex));
      SkipSpace();
      if (AtEnd()) return Error();
      if (Peek() != ',') return Unexpected();
      ++pos_;
      SkipSpace();
    }
  }

 private:
  bool AtEnd() const { return pos_ >= s_.size(); }
  // Gives NUL past the end, so callers can compare characters without a bounds check. A NUL byte
  // in the text looks the same; where the difference counts, AtEnd decides.
  char Peek(std::size_t ahead = 0) const {
    return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : '\0';
  }
  // The result tells whether white space was there, which ParseComplex needs because white space
  // can itself be a combinator.
  bool SkipSpace() {
    const std::size_t start = pos_;
    while (!AtEnd() && IsCssSpace(Peek())) ++pos_;
    return pos_ != start;
  }
  Error Fail(std::string_view what) const {
    // The position counts bytes from 1, so after one two-byte character it is one higher than a
    // count of characters.
    return Errorf("ungültiger Selektor {}: {} an Stelle {}", text::Quote(s_), what, pos_ + 1);
  }
  Error Unexpected() const {
    if (AtEnd()) return Fail("unerwartetes Ende");
    return Fail(fmt::format("unerwartetes Zeichen {}", text::Quote(std::string(1, Peek()))));
  }

  Error ParseComplex(Complex& out) {
    Compound first;
    if (Error err = ParseCompound(first)) return err;
    out.compounds.push_back(std::move(first));
    for (;;) {
      // White space may be the descendant combinator or mere padding before '>', a comma or the
      // end. Only the character after it decides, so the finding is kept until that has been
      // looked at.
      const bool space = SkipSpace();
      if (AtEnd() || Peek() == ',') return Error();
      char combinator = ' ';
      if (Peek() == '>' || Peek() == '+' || Peek() == '~') {
        combinator = Peek();
        ++pos_;
        SkipSpace();
      } else if (!space) {
        // Something follows the compound directly that cannot continue it, as the '*' in "a*".
        return Unexpected();
      }
      Compound next;
      next.combinator = combinator;
      if (Error err = ParseCompound(next)) return err;
      out.compounds.push_back(std::move(next));
    }
  }

  // A type name or '*' can stand only at the start; any number of #, ., [ and : parts follow. Thus
  // "div.a.b" becomes three simples, and ".a" one without a type.
  Error ParseCompound(Compound& out) {
    bool any = false;
    std::string name;
    if (Peek() == '*') {
      ++pos_;
      any = true;
    } else if (ParseIdent(name)) {
      Simple type;
      type.kind = Simple::kType;
      // Tag names in the tree are lower case too, so MatchSimple can compare them exactly and
      // "DIV" finds div elements.
      type.name = text::AsciiLower(name);
      out.simples.push_back(std::move(type));
      any = true;
    }
    for (;;) {
      const char c = Peek();
      if (c != '#' && c != '.' && c != '[' && c != ':') break;
      Simple simple;
      if (Error err = ParseSimple(simple, /*inside_not=*/false)) return err;
      out.simples.push_back(std::move(simple));
      any = true;
    }
    // Without this check an empty compound would pass as universal and "a > " would match every
    // child of a link.
    if (!any) return AtEnd() ? Fail("Selektor fehlt") : Unexpected();
    return Error();
  }

  // One of #id .class [attr] :pseudo, or (inside :not) a type or universal selector.
  Error ParseSimple(Simple& out, bool inside_not) {
    const char c = Peek();
    if (inside_not && c == '*') {
      ++pos_;
      out.kind = Simple::kAny;  // universal, so :not(*) matches no element
      return Error();
    }
    // Outside :not() the type name was already taken by ParseCompound, so a bare name is accepted
    // only here.
    if (inside_not && c != '#' && c != '.' && c != '[' && c != ':') {
      std::string name;
      if (!ParseIdent(name)) return Unexpected();
      out.kind = Simple::kType;
      out.name = text::AsciiLower(name);
      return Error();
    }
    // The character is one of the four marks by now: ParseCompound calls for nothing else, and
    // inside :not() the branches above took the rest.
    ++pos_;
    switch (c) {
      case '#':
        out.kind = Simple::kId;
        if (!ParseIdent(out.name)) return Fail("Name nach # fehlt");
        return Error();
      case '.':
        out.kind = Simple::kClass;
        if (!ParseIdent(out.name)) return Fail("Klassenname fehlt");
        return Error();
      case '[':
        return ParseAttribute(out);
      case ':':
        return ParsePseudo(out, inside_not);
      default:
        --pos_;
        return Unexpected();
    }
  }

  Error ParseAttribute(Simple& out) {
    // Starts after the '['. For [type='HIDDEN'] the result is the name type, kEquals, the value
    // hidden and ignore_case set.
    out.kind = Simple::kAttr;
    SkipSpace();
    std::string name;
    if (!ParseIdent(name)) return Fail("Attributname fehlt");
    out.name = text::AsciiLower(name);
    SkipSpace();
    if (Peek() == ']') {
      ++pos_;
      out.op = AttrOp::kExists;
      return Error();
    }
    const char c = Peek();
    if (c == '=') {
      out.op = AttrOp::kEquals;
      ++pos_;
    } else if (Peek(1) == '=' && (c == '~' || c == '|' || c == '^' || c == '$' || c == '*')) {
      out.op = c == '~'   ? AttrOp::kIncludes
               : c == '|' ? AttrOp::kDash
               : c == '^' ? AttrOp::kPrefix
               : c == '$' ? AttrOp::kSuffix
                          : AttrOp::kSubstring;
      pos_ += 2;
    } else {
      return Unexpected();
    }
    SkipSpace();
    // An unquoted value must be an identifier: [width="10"] compiles, [width=10] fails because no
    // identifier starts with a digit.
    if (Peek() == '"' || Peek() == '\'') {
      if (Error err = ParseString(out.value)) return err;
    } else if (!ParseIdent(out.value)) {
      return Fail("Attributwert fehlt");
    }
    // The wanted value is lowered once here and the element's value at each match; both sides are
    // needed, or an upper-case letter on either would prevent a match.
    out.ignore_case = CaseInsensitiveValues(out.name);
    if (out.ignore_case) out.value = text::AsciiLower(out.value);
    SkipSpace();
    if (Peek() != ']') return Unexpected();
    ++pos_;
    return Error();
  }

  Error ParsePseudo(Simple& out, bool inside_not) {
    std::string name;
    if (!ParseIdent(name)) return Fail("Pseudoklasse fehlt");
    name = text::AsciiLower(name);
    // The bracket must follow the name directly. Names without one and names with one are separate
    // sets, so ":first-child()" and a bare ":not" are both errors.
    if (Peek() != '(') {
      if (name == "first-child") {
        out.kind = Simple::kFirstChild;
      } else if (name == "last-child") {
        out.kind = Simple::kLastChild;
      } else if (name == "only-child") {
        out.kind = Simple::kOnlyChild;
      } else {
        return Fail(fmt::format("nicht unterstützte Pseudoklasse :{}", name));
      }
      return Error();
    }
    ++pos_;
    // A :not() inside another one is let through to the "nicht unterstützte" error below, which
    // keeps negation one level deep and MatchSimple's recursion with it.
    if (name == "not" && !inside_not) {
      out.kind = Simple::kNot;
      SkipSpace();
      Simple inner;
      if (AtEnd() || Peek() == ')') return Fail("leeres :not()");
      if (Error err = ParseSimple(inner, /*inside_not=*/true)) return err;
      out.negated.push_back(std::move(inner));
      SkipSpace();
      // Exactly one simple selector fits in the brackets: ":not(.a.b)" stops at the second full
      // stop.
      if (Peek() != ')') return Unexpected();
      ++pos_;
      return Error();
    }
    if (name != "nth-child" && name != "nth-last-child") {
      return Fail(fmt::format("nicht unterstützte Pseudoklasse :{}()", name));
    }
    out.kind = name == "nth-child" ? Simple::kNthChild : Simple::kNthLastChild;
    const std::size_t close = s_.find(')', pos_);
    if (close == std::string_view::npos) return Fail("schliessende Klammer fehlt");
    // pos_ moves only after the expression was accepted, so an error names the place where the
    // expression starts.
    if (!ParseNth(s_.substr(pos_, close - pos_), out.a, out.b)) {
      return Fail("ungültiger Ausdruck in :nth-child()");
    }
    pos_ = close + 1;
    return Error();
  }

  // an+b, odd, even, with white space where CSS allows it.
  static bool ParseNth(std::string_view raw, std::int64_t& a, std::int64_t& b) {
    std::size_t i = 0;
    while (i < raw.size() && IsCssSpace(raw[i])) ++i;
    std::size_t j = raw.size();
    while (j > i && IsCssSpace(raw[j - 1])) --j;
    const std::string s = text::AsciiLower(raw.substr(i, j - i));
    if (s == "odd") {
      a = 2, b = 1;
      return true;
    }
    if (s == "even") {
      a = 2, b = 0;
      return true;
    }
    // The rest is an+b or a plain number: "2n+1" gives a=2, b=1; "-n+3" gives a=-1, b=3, the first
    // three children; "5" gives a=0, b=5. White space is accepted around the second sign only, so
    // "+ 3n" fails.
    std::size_t p = 0;
    // Reads digits from p and fails when there are none or more than nine. The limit keeps the
    // arithmetic here and in NthMatches far from overflow.
    auto number = [&](std::int64_t& value) {
      const std::size_t start = p;
      value = 0;
      while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
        if (p - start >= 9) return false;  // far beyond any real element count
        value = value * 10 + (s[p] - '0');
        ++p;
      }
      return p > start;
    };
    std::int64_t sign = 1;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) sign = s[p++] == '-' ? -1 : 1;
    std::int64_t value = 0;
    const bool digits = number(value);
    if (p < s.size() && s[p] == 'n') {
      ++p;
      // A missing number before the n counts as 1, so "n" gives a=1 and "-n" gives a=-1.
      a = sign * (digits ? value : 1);
      b = 0;
      while (p < s.size() && IsCssSpace(s[p])) ++p;
      if (p == s.size()) return true;
      if (s[p] != '+' && s[p] != '-') return false;
      const std::int64_t bsign = s[p++] == '-' ? -1 : 1;
      while (p < s.size() && IsCssSpace(s[p])) ++p;
      if (!number(value)) return false;
      b = bsign * value;
      return p == s.size();
    }
    // Also catches a first number that was too long: p then stands on its tenth digit, neither at
    // the end nor on an n.
    if (!digits || p != s.size()) return false;
    a = 0;
    b = sign * value;
    return true;
  }

  // A backslash escape after the backslash: hex digits (with one optional white space) or a
  // single character. False for a backslash before a line break or at the end.
  bool ParseEscape(std::string& out) {
    if (AtEnd() || Peek() == '\n' || Peek() == '\r' || Peek() == '\f') return false;
    if (IsHex(Peek())) {
      char32_t code = 0;
      // Six digits at most, so a seventh is an ordinary character again and code stays within 24
      // bits.
      for (int k = 0; k < 6 && !AtEnd() && IsHex(Peek()); ++k) {
        const char h = Peek();
        // Setting bit 0x20 turns A to F into a to f: 'F' becomes 'f', which gives 5 + 10 = 15.
        const int digit = h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10;
        code = code * 16 + static_cast<char32_t>(digit);
        ++pos_;
      }
      // One white space after the digits belongs to the escape and ends it, with CR LF counting as
      // one. So "#\31 23" names the id 123: 31 is the digit 1, the space goes, and 23 follows.
      if (Peek() == '\r' && Peek(1) == '\n') {
        pos_ += 2;
      } else if (!AtEnd() && IsCssSpace(Peek())) {
        ++pos_;
      }
      // Zero, surrogate halves and values beyond Unicode have no valid UTF-8 form of their own.
      if (code == 0 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
        code = utf8::kReplacement;
      }
      utf8::Append(out, code);
      return true;
    }
    // Copies one byte only. The remaining bytes of a longer UTF-8 character are 0x80 or higher, so
    // ParseIdent and ParseString take them as ordinary characters next.
    out += Peek();
    ++pos_;
    return true;
  }

  // A CSS identifier; false (position unchanged) when none starts here.
  bool ParseIdent(std::string& out) {
    const std::size_t start = pos_;
    std::string value;
    // A leading hyphen counts only before a name start, a second hyphen or an escape: "-x" and
    // "--x" are identifiers, "-" and "-5" are not.
    if (Peek() == '-') {
      value += '-';
      ++pos_;
    }
    const char c = Peek();
    if (IsNameStart(c) || (c == '-' && !value.empty())) {
      value += c;
      ++pos_;
    } else if (c == '\\') {
      ++pos_;
      if (!ParseEscape(value)) {
        pos_ = start;
        return false;
      }
    } else {
      pos_ = start;
      return false;
    }
    for (;;) {
      if (IsNameChar(Peek())) {
        value += Peek();
        ++pos_;
      } else if (Peek() == '\\') {
        const std::size_t before = pos_;
        ++pos_;
        if (!ParseEscape(value)) {
          // A backslash that escapes nothing ends the name in front of it and is left for the
          // caller to report.
          pos_ = before;
          break;
        }
      } else {
        break;
      }
    }
    // Written only on success, so a caller's string is untouched when no identifier was found.
    out = std::move(value);
    return true;
  }

  Error ParseString(std::string& out) {
    // The caller has checked that a quote stands here; the same character must close the string,
    // and the other kind is ordinary content.
    const char quote = Peek();
    ++pos_;
    out.clear();
    for (;;) {
      if (AtEnd()) return Fail("Zeichenkette nicht abgeschlossen");
      const char c = Peek();
      if (c == quote) {
        ++pos_;
        return Error();
      }
      if (c == '\n' || c == '\r' || c == '\f') return Fail("Zeilenumbruch in Zeichenkette");
      if (c == '\\') {
        ++pos_;
        if (AtEnd()) return Fail("Zeichenkette nicht abgeschlossen");
        if (Peek() == '\r' && Peek(1) == '\n') {
          pos_ += 2;
        } else if (Peek() == '\n' || Peek() == '\r' || Peek() == '\f') {
          ++pos_;  // an escaped line break continues the string
        } else {
          // Cannot fail at this point: the end of the text and the line breaks, its only reasons
          // to refuse, were handled above.
          ParseEscape(out);
        }
        continue;
      }
      out += c;
      ++pos_;
    }
  }

  // Only a view: the selector text must outlive the parser, which in Compile lives no longer than
  // the call.
  std::string_view s_;
  std::size_t pos_ = 0;
};

}  // namespace

// On an error the selector carries no program; Select, SelectFirst and Matches check for that and
// find nothing with it.
std::pair<Selector, Error> Selector::Compile(std::string_view text) {
  auto program = std::make_shared<Program>();
  Parser parser(text);
  if (Error err = parser.ParseGroup(*program)) return {Selector(), err};
  Selector selector;
  selector.program_ = std::move(program);
  return {std::move(selector), Error()};
}

// Drops the error: a text that does not compile gives a selector that matches nothing.
Selector MustCompile(std::string_view text) { return Selector::Compile(text).first; }

// ---------------------------------------------------------------------------------------
// The tree

namespace {
// Marks a missing parent or sibling. As the largest NodeId it also fails the range checks of the
// public methods.
constexpr NodeId kNone = std::numeric_limits<NodeId>::max();
}

// The tree and the matching on it. Node 0 is the document itself, and a parent stands before its
// children.
struct Document::Impl {
  struct Node {
    enum Kind : std::uint8_t { kDocument, kElement, kText };
    Kind kind = kDocument;
    std::string name;  // lower-case tag name of an element
    std::string text;  // content of a text node
    std::vector<std::pair<std::string, std::string>> attributes;
    NodeId parent = kNone;
    // A node without children ends at its own id + 1. BuildTree can fill this in for an element
    // only after the whole subtree was added.
    NodeId end = 0;  // one past the last node of the subtree
    // The sibling links and both indexes skip text nodes: in <p>x<b></b>y<i></i></p> the b has
    // index 1 and index_from_end 2, the i has 2 and 1.
    NodeId prev_element = kNone;
    NodeId next_element = kNone;
    std::uint32_t index = 0;           // 1-based among the parent's element children
    std::uint32_t index_from_end = 0;  // 1-based, counted from the last element child
  };
  std::vector<Node> nodes;

  bool MatchSimple(NodeId id, const Simple& s) const;
  bool MatchCompound(NodeId id, const Compound& c) const;
  bool MatchFrom(NodeId id, const Complex& c, std::size_t k) const;
  bool MatchGroup(NodeId id, const Program& p) const;
};

namespace {

using Node = Document::Impl::Node;

// Asks whether index = a*n + b for some n >= 0. For 2n+1 and index 5 the difference 4 divides to
// n=2, a match; for -n+3 and index 5 the difference 2 gives n=-2, none. With a=0 a division is
// impossible, so only b itself matches.
bool NthMatches(std::int64_t index, std::int64_t a, std::int64_t b) {
  if (a == 0) return index == b;
  const std::int64_t diff = index - b;
  return diff % a == 0 && diff / a >= 0;
}

// Hands over the words one by one, as views into s, until fn returns true.
template <typename Fn>
void ForEachWord(std::string_view s, Fn&& fn) {
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && IsCssSpace(s[i])) ++i;
    const std::size_t start = i;
    while (i < s.size() && !IsCssSpace(s[i])) ++i;
    if (i > start && fn(s.substr(start, i - start))) return;
  }
}

bool HasWord(std::string_view list, std::string_view word) {
  bool found = false;
  // The assignment is also the result, so the walk stops at the first equal word and found keeps
  // the last comparison.
  ForEachWord(list, [&](std::string_view w) { return found = (w == word); });
  return found;
}

// Compares the key exactly, so the name must be lower case. The pointer leads into the node and
// lasts as long as the node is unchanged.
const std::string* FindAttribute(const Node& n, std::string_view name) {
  for (const auto& [key, value] : n.attributes) {
    if (key == name) return &value;
  }
  return nullptr;
}

}  // namespace

// Expects an element; MatchCompound turns away other nodes first, so the indexes used below start
// at 1.
bool Document::Impl::MatchSimple(NodeId id, const Simple& s) const {
  const Node& n = nodes[id];
  switch (s.kind) {
    case Simple::kType:
      return n.name == s.name;
    case Simple::kId: {
      const std::string* v = FindAttribute(n, "id");
      return v && *v == s.name;
    }
    case Simple::kClass: {
      const std::string* v = FindAttribute(n, "class");
      return v && HasWord(*v, s.name);
    }
    case Simple::kAttr: {
      const std::string* found = FindAttribute(n, s.name);
      if (!found) return false;
      // Declared outside the condition because v may point to it until the comparison is done.
      std::string lowered;
      if (s.ignore_case) lowered = text::AsciiLower(*found);
      const std::string* v = s.ignore_case ? &lowered : found;
      const std::string& want = s.value;
      switch (s.op) {
        case AttrOp::kExists:
          return true;
        case AttrOp::kEquals:
          return *v == want;
        case AttrOp::kIncludes:
          // A word is neither empty nor holds white space, so such a wanted value can match
          // nothing.
          return !want.empty() && std::none_of(want.begin(), want.end(), IsCssSpace) &&
                 HasWord(*v, want);
        case AttrOp::kDash:
          // For [lang|=en] this accepts "en" and "en-us" but not "english". The size is compared
          // first so that the index stays inside the value.
          return *v == want ||
                 (v->size() > want.size() && v->starts_with(want) && (*v)[want.size()] == '-');
        case AttrOp::kPrefix:
          // An empty string is a prefix, suffix and part of every value; CSS lets such a selector
          // match nothing, hence the check in these three cases.
          return !want.empty() && v->starts_with(want);
        case AttrOp::kSuffix:
          return !want.empty() && v->ends_with(want);
        case AttrOp::kSubstring:
          return !want.empty() && v->find(want) != std::string::npos;
      }
      return false;
    }
    case Simple::kFirstChild:
      return n.index == 1;
    case Simple::kLastChild:
      return n.index_from_end == 1;
    case Simple::kOnlyChild:
      return n.index == 1 && n.index_from_end == 1;
    case Simple::kNthChild:
      return NthMatches(n.index, s.a, s.b);
    case Simple::kNthLastChild:
      return NthMatches(n.index_from_end, s.a, s.b);
    case Simple::kNot:
      // ParsePseudo stores exactly one entry for kNot, so front() is valid.
      return !MatchSimple(id, s.negated.front());
    case Simple::kAny:
      return true;
  }
  return false;
}

bool Document::Impl::MatchCompound(NodeId id, const Compound& c) const {
  // Needed because a universal compound has no tests and all_of over none is true: without it '*'
  // would match text nodes and the document node, which the walk to the parents also reaches.
  if (nodes[id].kind != Node::kElement) return false;
  return std::all_of(c.simples.begin(), c.simples.end(),
                     [&](const Simple& s) { return MatchSimple(id, s); });
}

// Tests whether compounds 0 to k match with compound k on this node. For "div > p a" it starts at
// the a, tries each p above it and asks for a div as its parent; when the nearest p fails, a
// higher one may still match, so the loops go on. The recursion is no deeper than the number of
// compounds.
bool Document::Impl::MatchFrom(NodeId id, const Complex& c, std::size_t k) const {
  const Compound& compound = c.compounds[k];
  if (!MatchCompound(id, compound)) return false;
  if (k == 0) return true;
  const Node& n = nodes[id];
  switch (compound.combinator) {
    case '>':
      return n.parent != kNone && MatchFrom(n.parent, c, k - 1);
    case '+':
      return n.prev_element != kNone && MatchFrom(n.prev_element, c, k - 1);
    case '~':
      for (NodeId s = n.prev_element; s != kNone; s = nodes[s].prev_element) {
        if (MatchFrom(s, c, k - 1)) return true;
      }
      return false;
    default:  // descendant
      for (NodeId p = n.parent; p != kNone; p = nodes[p].parent) {
        if (MatchFrom(p, c, k - 1)) return true;
      }
      return false;
  }
}

bool Document::Impl::MatchGroup(NodeId id, const Program& p) const {
  // ParseComplex stores at least one compound before it succeeds, so size() - 1 cannot wrap
  // around.
  return std::any_of(p.group.begin(), p.group.end(),
                     [&](const Complex& c) { return MatchFrom(id, c, c.compounds.size() - 1); });
}

// ---------------------------------------------------------------------------------------
// Nesting bound

namespace {

bool EqualsAny(std::string_view s, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// These have no content and no end tag; BoundNesting would keep them open for good and use up its
// depth on a long row of br elements.
bool IsVoid(std::string_view n) {
  return EqualsAny(
      n, {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param",
          "source", "track", "wbr", "keygen", "basefont", "bgsound", "frame", "image"});
}

// Elements that the parser closes by itself when a sibling starts, so they do not nest.
bool ClosesItself(std::string_view n) {
  return EqualsAny(n, {"li", "dt", "dd", "p", "tr", "td", "th", "thead", "tbody", "tfoot", "option",
                       "optgroup", "rb", "rt", "rp", "rtc", "colgroup", "caption"});
}

// Their content is text up to the end tag, so a "<div>" inside a script must not count as an
// opened element.
bool IsRawText(std::string_view n) {
  return EqualsAny(
      n, {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes"});
}

bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Index after the '>' that ends the tag whose attributes start at i (quotes respected).
std::size_t SkipTag(std::string_view s, std::size_t i) {
  while (i < s.size()) {
    const char c = s[i];
    if (c == '>') return i + 1;
    ++i;
    // Quotes count only after an equals sign, where they enclose a value: the first '>' in <a
    // title="x>y"> is part of the title. An unclosed quote takes the rest of the text.
    if (c == '=') {
      while (i < s.size() && IsCssSpace(s[i])) ++i;
      if (i < s.size() && (s[i] == '"' || s[i] == '\'')) {
        const std::size_t close = s.find(s[i], i + 1);
        if (close == std::string_view::npos) return s.size();
        i = close + 1;
      }
    }
  }
  return s.size();
}

// Position of the end tag "</name" (any case) from i on, npos when there is none.
std::size_t FindEndTag(std::string_view s, std::size_t i, std::string_view name) {
  for (;;) {
    const std::size_t p = s.find("</", i);
    if (p == std::string_view::npos) return p;
    if (p + 2 + name.size() <= s.size() && text::AsciiLower(s.substr(p + 2, name.size())) == name) {
      return p;
    }
    i = p + 2;
  }
}

}  // namespace

// Estimates the depth by scanning the tags, without building a tree, and returns a prefix of s, a
// view into the same memory. With max_depth 2, "<div><div><div>x" is cut to "<div><div>"; text
// that stays within the bound comes back whole.
std::string_view BoundNesting(std::string_view s, std::size_t max_depth) {
  std::vector<std::string> stack;
  // How often each name is on the stack. It answers whether an end tag has an open element without
  // a search through the stack, so both must change together.
  std::unordered_map<std::string, std::size_t> open;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t lt = s.find('<', i);
    if (lt == std::string_view::npos) break;
    i = lt + 1;
    if (i >= s.size()) break;
    // Must come before the general '!' case: a comment may contain '>' and ends only at "-->".
    if (s.compare(lt, 4, "<!--") == 0) {
      const std::size_t end = s.find("-->", lt + 4);
      if (end == std::string_view::npos) break;
      i = end + 3;
      continue;
    }
    if (s[i] == '!' || s[i] == '?') {
      const std::size_t end = s.find('>', i);
      if (end == std::string_view::npos) break;
      i = end + 1;
      continue;
    }
    const bool closing = s[i] == '/';
    if (closing) ++i;
    // Only a letter starts a tag name, so the '<' in "a < b" is text and the scan goes on behind
    // it.
    if (i >= s.size() || !IsAsciiAlpha(s[i])) continue;
    const std::size_t name_start = i;
    while (i < s.size() && !IsCssSpace(s[i]) && s[i] != '/' && s[i] != '>') ++i;
    const std::string name = text::AsciiLower(s.substr(name_start, i - name_start));
    i = SkipTag(s, i);
    if (closing) {
      // An end tag closes everything above its element; a stray one is ignored.
      auto it = open.find(name);
      // Without this check a stray end tag would empty the whole stack in the loop below, and the
      // depth would be counted too low from there on.
      if (it == open.end() || it->second == 0) continue;
      // For "<div><span></div>" this removes the span and then the div. The count above proved
      // that the name is on the stack, so the loop stops at it.
      while (!stack.empty()) {
        const std::string top = std::move(stack.back());
        stack.pop_back();
        --open[top];
        if (top == name) break;
      }
      continue;
    }
    if (name == "plaintext") break;  // everything after it is text
    if (IsRawText(name)) {
      const std::size_t end = FindEndTag(s, i, name);
      if (end == std::string_view::npos) break;
      // Leaves i on the end tag, which the next round reads as a stray one and ignores, since raw
      // text elements are not put on the stack.
      i = end;
      continue;
    }
    if (IsVoid(name) || ClosesItself(name)) continue;
    // The cut is made before this tag and drops everything after it, not only the deeper elements.
    if (stack.size() >= max_depth) return s.substr(0, lt);
    stack.push_back(name);
    ++open[name];
  }
  return s;
}

// ---------------------------------------------------------------------------------------
// Building the tree from the parser's output

namespace {

std::string TagName(const GumboElement& element) {
  if (element.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(element.tag);
  // Gumbo has no name for tags it does not know, so the name comes from the source text. The call
  // below shortens this copy of the piece from the whole tag to its name.
  GumboStringPiece piece = element.original_tag;
  gumbo_tag_from_original_text(&piece);
  return text::AsciiLower(std::string_view(piece.data ? piece.data : "", piece.length));
}

// A null result means a node that can have no children; BuildTree then closes it at once.
const GumboVector* ChildrenOf(const GumboNode* node) {
  switch (node->type) {
    case GUMBO_NODE_DOCUMENT:
      return &node->v.document.children;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:
      return &node->v.element.children;
    default:
      return nullptr;
  }
}

// Walks the parser's tree without recursion (pages can nest deeply).
void BuildTree(const GumboNode* document, std::vector<Node>& nodes) {
  // A node whose children are still being copied: next_child says where to resume after a child's
  // subtree, last_element and element_count serve the sibling links and the index.
  struct Frame {
    const GumboNode* source;
    NodeId id;
    unsigned next_child;
    NodeId last_element;
    std::uint32_t element_count;
  };
  nodes.clear();
  nodes.push_back(Node{});
  std::vector<Frame> stack;
  stack.push_back(Frame{document, 0, 0, kNone, 0});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const GumboVector* children = ChildrenOf(frame.source);
    if (!children || frame.next_child >= children->length) {
      // The whole subtree has been appended by now and nothing else, so the current size is one
      // past its last node.
      nodes[frame.id].end = static_cast<NodeId>(nodes.size());
      // The distance from the end is known only once all children are, so it is counted here,
      // backwards from the last element child.
      std::uint32_t k = 1;
      for (NodeId c = frame.last_element; c != kNone; c = nodes[c].prev_element) {
        nodes[c].index_from_end = k++;
      }
      stack.pop_back();
      continue;
    }
    const auto* child = static_cast<const GumboNode*>(children->data[frame.next_child++]);
    // The index that the node takes when pushed below; nodes are addressed by index because
    // push_back may move them in memory.
    const auto id = static_cast<NodeId>(nodes.size());
    switch (child->type) {
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: {
        Node n;
        n.kind = Node::kElement;
        n.name = TagName(child->v.element);
        const GumboVector& attrs = child->v.element.attributes;
        for (unsigned a = 0; a < attrs.length; ++a) {
          const auto* attr = static_cast<const GumboAttribute*>(attrs.data[a]);
          // FindAttribute compares exactly, so names are lowered here as they are in
          // ParseAttribute and Document::Attr.
          n.attributes.emplace_back(text::AsciiLower(attr->name), attr->value);
        }
        n.parent = frame.id;
        n.prev_element = frame.last_element;
        n.index = ++frame.element_count;
        // Must run before last_element moves on, as it links the previous sibling forward to this
        // node.
        if (frame.last_element != kNone) nodes[frame.last_element].next_element = id;
        frame.last_element = id;
        nodes.push_back(std::move(n));
        stack.push_back(Frame{child, id, 0, kNone, 0});  // frame is invalid from here on
        break;
      }
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_CDATA:
      // White space between elements is kept as text, so that Text does not join words that the
      // page separates.
      case GUMBO_NODE_WHITESPACE: {
        Node n;
        n.kind = Node::kText;
        n.text = child->v.text.text ? child->v.text.text : "";
        n.parent = frame.id;
        // A text node gets no frame that would close it later, so its end is set at once.
        n.end = id + 1;
        nodes.push_back(std::move(n));
        break;
      }
      default:
        break;  // comments
    }
  }
}

}  // namespace

// Starts with the document node alone, so impl_ is set even when nothing was parsed and the
// methods below need no null check.
Document::Document() {
  auto impl = std::make_shared<Impl>();
  impl->nodes.push_back(Node{});
  impl->nodes[0].end = 1;
  impl_ = std::move(impl);
}

Document Document::Parse(std::string_view html) {
  const std::string_view bounded = BoundNesting(html, kMaxDepth);
  GumboOptions options = kGumboDefaultOptions;
  // Limits the errors that Gumbo records, not the parsing, which goes on after them.
  options.max_errors = 100;
  GumboOutput* output = gumbo_parse_with_options(&options, bounded.data(), bounded.size());
  Document doc;
  // When the parser gives no output, the result is the empty tree of the default constructor.
  if (!output) return doc;
  auto impl = std::make_shared<Impl>();
  // Must run before the output is destroyed and while html is still there: tag names of unknown
  // elements are read from the source text. The nodes own copies of all strings, so neither is
  // needed afterwards.
  BuildTree(output->document, impl->nodes);
  gumbo_destroy_output(&options, output);
  doc.impl_ = std::move(impl);
  return doc;
}

// Counts text nodes and the document node too, so it is 1 for an empty document.
std::size_t Document::Size() const { return impl_->nodes.size(); }

// The scope bounds only the results, which come in document order and without the scope itself.
// The left parts of a selector may match above it: "div a" finds a link in the scope whose div
// lies outside.
std::vector<NodeId> Document::Select(NodeId scope, const Selector& selector) const {
  std::vector<NodeId> out;
  if (!selector.program_ || scope >= impl_->nodes.size()) return out;
  const NodeId end = impl_->nodes[scope].end;
  for (NodeId id = scope + 1; id < end; ++id) {
    if (impl_->MatchGroup(id, *selector.program_)) out.push_back(id);
  }
  return out;
}

// The same scan as Select, ended at the first match in document order.
std::optional<NodeId> Document::SelectFirst(NodeId scope, const Selector& selector) const {
  if (!selector.program_ || scope >= impl_->nodes.size()) return std::nullopt;
  const NodeId end = impl_->nodes[scope].end;
  for (NodeId id = scope + 1; id < end; ++id) {
    if (impl_->MatchGroup(id, *selector.program_)) return id;
  }
  return std::nullopt;
}

bool Document::Matches(NodeId node, const Selector& selector) const {
  return selector.program_ && node < impl_->nodes.size() &&
         impl_->MatchGroup(node, *selector.program_);
}

// Empty for text nodes and the document node as well as for an id out of range.
std::string_view Document::Name(NodeId node) const {
  if (node >= impl_->nodes.size()) return {};
  return impl_->nodes[node].name;
}

// Null means that the attribute is missing, which differs from a pointer to an empty value. The
// name may be in any case.
const std::string* Document::Attr(NodeId node, std::string_view name) const {
  if (node >= impl_->nodes.size()) return nullptr;
  return FindAttribute(impl_->nodes[node], text::AsciiLower(name));
}

std::string Document::Text(NodeId node) const {
  std::string out;
  if (node >= impl_->nodes.size()) return out;
  const auto& nodes = impl_->nodes;
  // The range includes the node itself, so a text node gives its own content. Script and style
  // content are text nodes too and are included.
  for (NodeId id = node; id < nodes[node].end; ++id) {
    if (nodes[id].kind == Node::kText) out += nodes[id].text;
  }
  return out;
}

std::string Document::TextOf(NodeId scope, const Selector& selector) const {
  std::string out;
  // The texts are joined without a separator. When matches nest, the inner text appears once for
  // each: "div" on <div>a<div>b</div></div> gives "abb".
  for (const NodeId id : Select(scope, selector)) out += Text(id);
  return std::string(text::TrimSpace(out));
}

// Looks only at the first match: if that lacks the attribute, the result is empty even when a
// later match has it.
std::string Document::AttrOf(NodeId scope, const Selector& selector, std::string_view name) const {
  const auto first = SelectFirst(scope, selector);
  if (!first) return {};
  const std::string* value = Attr(*first, name);
  return value ? std::string(text::TrimSpace(*value)) : std::string();
}

// Gives an empty string for a missing attribute as for an empty one; Document::Attr tells them
// apart.
std::string Element::Attr(std::string_view name) const {
  const std::string* value = doc_->Attr(id_, name);
  return value ? *value : std::string();
}

std::vector<Element> Element::Select(const Selector& selector) const {
  std::vector<Element> out;
  // Each result refers to the same document as this element, under its own id.
  for (const NodeId id : doc_->Select(id_, selector)) out.emplace_back(*doc_, id);
  return out;
}

}  // namespace orvandel::html
