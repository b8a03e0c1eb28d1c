/*
 * Runs CSS selectors, text extraction and the nesting limiter against small inline pages and
 * stored shop pages, and compares the results. A page text is parsed into a Document and a
 * selector text is compiled into a Selector; Select puts the two together and yields node ids. An
 * Element pairs a document with one such id, so that further selectors can start from that node.
 * The larger selector tables go through Marks, which flattens the matches into one string, so a
 * wrong, extra or misplaced match shows up in a single comparison.
 */
#include "markup/html.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace orvandel {
namespace {

// Binary mode keeps the bytes of the page as stored. A file that can't be opened yields an empty
// string rather than an error; the size assertions in the callers then stop the test.
std::string ReadData(const std::string& name) {
  std::ifstream in(std::string(ORVANDEL_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The "t" attribute of every match, joined by commas.
std::string Marks(const html::Document& doc, std::string_view selector) {
  auto [compiled, err] = html::Selector::Compile(selector);
  // The error text takes the place of the marks, so a selector that fails to compile can't pass
  // for one that matches nothing, which gives "".
  if (err) return "ERROR: " + err.Text();
  std::string out;
  // The marks keep the order of Select, which the tables expect to be document order: "span, p"
  // gives p1,p2,s1, although span comes first in the selector.
  for (const html::NodeId id : doc.Select(doc.Root(), compiled)) {
    if (!out.empty()) out += ',';
    const std::string* mark = doc.Attr(id, "t");
    // An element without a "t", such as an implied body, appears under its tag name, so an
    // unwanted match still changes the string.
    out += mark ? *mark : std::string(doc.Name(id));
  }
  return out;
}

// The dl alternates dt and dd because :nth-child counts siblings of every tag: dd1 is child 2 and
// dd2 is child 4. The line breaks between the elements are text and don't count.
constexpr const char* kFixture = R"(<div id="root" t="root">
  <p class="x y" t="p1" lang="de-CH" data-k="hello world">one</p>
  <p class="y" t="p2" lang="de">two</p>
  <span t="s1" title="foo-bar">three</span>
  <ul t="ul"><li t="li1">1</li><li t="li2">2</li><li t="li3">3</li><li t="li4">4</li><li t="li5">5</li></ul>
  <dl t="dl"><dt t="dt1">a</dt><dd t="dd1">b</dd><dt t="dt2">c</dt><dd t="dd2">d</dd></dl>
</div>)";

TEST(SelectorEngine, MatchesTheTableOfSelectors) {
  const html::Document doc = html::Document::Parse(kFixture);
  // For an+b, n runs from 0 and positions start at 1: "3n - 1" gives -1, 2, 5 and so li2 and li5,
  // while "-n+2" gives 2, 1, 0 and so li1 and li2. In the last two rows the selector text holds a
  // backslash: "\6F " is the hex code of "o" and the blank ends it, while "\o" is a plain "o", as
  // o is no hex digit. Both spell #root.
  const struct {
    const char* selector;
    const char* marks;
  } cases[] = {
      {"p", "p1,p2"},
      {"P", "p1,p2"},
      {"#root > *", "p1,p2,s1,ul,dl"},
      {"#root > p.x", "p1"},
      {".y", "p1,p2"},
      {".x.y", "p1"},
      {".y.x", "p1"},
      {".X", ""},
      {"[lang]", "p1,p2"},
      {"[lang=de]", "p2"},
      {"[lang=\"de\"]", "p2"},
      {"[LANG='de']", "p2"},
      {"[lang|=de]", "p1,p2"},
      {"[lang|=de-CH]", "p1"},
      {"[data-k~=world]", "p1"},
      {"[data-k~='hello world']", ""},
      {"[title^=foo]", "s1"},
      {"[title$=bar]", "s1"},
      {"[title*='o-b']", "s1"},
      {"[title^='']", ""},
      {"[ title = 'foo-bar' ]", "s1"},
      {"li:first-child", "li1"},
      {"li:last-child", "li5"},
      {"li:nth-child(2)", "li2"},
      {"li:nth-child(odd)", "li1,li3,li5"},
      {"li:nth-child(EVEN)", "li2,li4"},
      {"li:nth-child(2n+1)", "li1,li3,li5"},
      {"li:nth-child( 3n - 1 )", "li2,li5"},
      {"li:nth-child(-n+2)", "li1,li2"},
      {"li:nth-child(n+4)", "li4,li5"},
      {"li:nth-child(0)", ""},
      {"li:nth-last-child(1)", "li5"},
      {"dd:nth-child(4)", "dd2"},
      {"dl > dd:nth-child(2)", "dd1"},
      {"dt:only-child", ""},
      {"li:not(:first-child):not(:last-child)", "li2,li3,li4"},
      {"p:not(.x)", "p2"},
      {"li:not(li)", ""},
      {"#root :not(*)", ""},
      {"p + p", "p2"},
      {"p ~ span", "s1"},
      {"p~p", "p2"},
      {"span + p", ""},
      {"#root li", "li1,li2,li3,li4,li5"},
      {"div > li", ""},
      {"ul > li + li", "li2,li3,li4,li5"},
      {"body div ul li:first-child", "li1"},
      {"span, p", "p1,p2,s1"},
      {"li:first-child , li:last-child", "li1,li5"},
      {"  #root   >   p.x  ", "p1"},
      {"#root>p", "p1,p2"},
      {"#r\\6F ot > span", "s1"},
      {"#ro\\ot > span", "s1"},
  };
  for (const auto& c : cases) EXPECT_EQ(Marks(doc, c.selector), c.marks) << c.selector;
}

// HTML compares the values of some attributes (type, method, lang, ...) without regard to
// case; the others, and the class and id, keep their case.
TEST(SelectorEngine, ValuesOfHtmlsCaseInsensitiveAttributesMatchInAnyCase) {
  const html::Document doc = html::Document::Parse(R"(<form method="POST" t="f">
    <input type="HIDDEN" name="Token" t="i1"><input type="hidden" name="token" t="i2">
    <input type="Text" data-kind="Hidden" t="i3"></form>)");
  // The folding holds for the substring operators too: [type$=DEN] finds both "HIDDEN" and
  // "hidden". The name attribute keeps its case, so [name=token] finds i2 but not i1, whose value
  // is "Token".
  const struct {
    const char* selector;
    const char* marks;
  } cases[] = {
      {"input[type='hidden']", "i1,i2"}, {"input[type=HIDDEN]", "i1,i2"},
      {"input[type^=TE]", "i3"},         {"input[type$=DEN]", "i1,i2"},
      {"input[type*=idd]", "i1,i2"},     {"form[method=post]", "f"},
      {"input[name=token]", "i2"},       {"input[name=Token]", "i1"},
      {"input[data-kind=hidden]", ""},   {"input[data-kind=Hidden]", "i3"},
  };
  for (const auto& c : cases) EXPECT_EQ(Marks(doc, c.selector), c.marks) << c.selector;
}

TEST(SelectorEngine, RejectsMalformedSelectorsWithAnError) {
  // Some rows are valid CSS that this engine refuses, such as :hover, ::before and a|b. An
  // unquoted value or a name can't start with a digit, hence [x=1] and .1a. The last number
  // doesn't fit in 32 bits and has to give an error, not a wrapped position.
  const char* cases[] = {
      "",
      "   ",
      ",",
      "a,",
      ",a",
      "a,,b",
      "a >",
      "> a",
      "a > > b",
      "a + ",
      "[",
      "[x",
      "[x=",
      "[x=]",
      "[x='y]",
      "[x==y]",
      "[x=1]",
      "[x~y]",
      "#",
      ".",
      ".1a",
      "#1a",
      ":",
      ":hover",
      "::before",
      ":nth-child(",
      ":nth-child()",
      ":nth-child(x)",
      ":nth-child(2n+)",
      ":nth-child(- n)",
      ":nth-child(1 2)",
      ":not()",
      ":not(:not(a))",
      ":not(a b)",
      ":not(a",
      "a|b",
      "a!",
      "div..x",
      "*div",
      "a\\",
      "[x=\"a\nb\"]",
      ":nth-child(9999999999)",
  };
  for (const char* text : cases) {
    // Both results have to agree: a caller may look at the error or ask the selector itself.
    auto [selector, err] = html::Selector::Compile(text);
    EXPECT_TRUE(err) << text;
    EXPECT_FALSE(selector.Valid()) << text;
  }
  // An invalid selector matches nothing instead of failing later.
  const html::Document doc = html::Document::Parse(kFixture);
  // MustCompile returns no error, so here a malformed selector shows itself just by the empty
  // result.
  EXPECT_TRUE(doc.Select(doc.Root(), html::MustCompile("a >")).empty());
}

// The blank after ":nth-child(4)" looks like the start of a descendant step. With nothing behind
// it, it has to be dropped, not reported as a missing right-hand side.
TEST(SelectorEngine, LoginSelectorWithTrailingBlankFindsTheTokenContainer) {
  const html::Document doc = html::Document::Parse(ReadData("shop/login.html"));
  const auto containers = doc.Select(doc.Root(), html::MustCompile("#login > div:nth-child(4) "));
  // An ASSERT, because containers[0] is read next and an EXPECT would run on into an empty list.
  ASSERT_EQ(containers.size(), 1u);
  const html::Element box(doc, containers[0]);
  EXPECT_EQ(box.Attr("class"), "ym-fbox-footer");
  EXPECT_EQ(box.ChildAttr(html::MustCompile("input[type='hidden']"), "value"), "a1b2c3");
}

TEST(SelectorEngine, ArticlePageSelectorsGiveTrimmedTextsAndAttributes) {
  const html::Document doc = html::Document::Parse(ReadData("shop/article.html"));
  const auto wrappers = doc.Select(doc.Root(), html::MustCompile("#contentWrapper"));
  ASSERT_EQ(wrappers.size(), 1u);
  const html::Element page(doc, wrappers[0]);
  // The text rows trim the ends but keep what is inside, as the tabs in "36\tMonate\tBring-in"
  // show. The last two rows fix that a missing element and a missing attribute both read as "".
  const struct {
    const char* selector;
    const char* attribute;  // nullptr: the text of the selector
    const char* want;
  } cases[] = {
      {"div.bd > ul.articleInfos > li.artnr", nullptr, "Artikel-Nr.: 1234567"},
      {"div.bd > h2", nullptr, "Lenovo ThinkPad T14 Gen 4, Intel Core i7-1355U, 16 GB, 512 GB SSD"},
      {"div.bd > ul.articleInfos > li.facturer", nullptr, "Herstellernummer: 21HD004RMZ"},
      {"div.bd > ul.articleInfos > li.instock > span > span", nullptr, "12 Stück"},
      {"div.bd > ul.articleInfos > li.onOrder.productsOnOrder > span.negative.showDelivery",
       nullptr, "20 Stück bestellt, Liefertermin 14.06.2024"},
      {"div.productPriceCnt.ym-noprint > span", "content", "1499.00"},
      {"div.productDetailInfoCnt > dl > dd:nth-child(4)", nullptr, "2.35 kg"},
      {"div.bd > div.desc", nullptr,
       "14\" Business-Notebook, Intel Core i7, 16 GB RAM, 512 GB SSD, Windows 11 Pro, Tastatur "
       "mit Hintergrundbeleuchtung, für Büro & Unterwegs"},
      {"div.productDetailInfoCnt > dl > dd:nth-child(8)", nullptr, "36\tMonate\tBring-in"},
      {"#cartForm > span > span.price", "content", "1189.50"},
      {"div.bd > div.missing", nullptr, ""},
      {"#cartForm > span > span.price", "missing", ""},
  };
  for (const auto& c : cases) {
    const html::Selector s = html::MustCompile(c.selector);
    // This has to come first: an invalid selector matches nothing, so the rows that want "" would
    // pass with a mistyped selector.
    ASSERT_TRUE(s.Valid()) << c.selector;
    EXPECT_EQ(c.attribute ? page.ChildAttr(s, c.attribute) : page.ChildText(s), c.want)
        << c.selector;
  }
}

// The HTML parsing rules put rows that stand directly in a table into an implied tbody, so a child
// chain through tbody matches even where the source leaves it out.
TEST(SelectorEngine, CartTableWithoutTbodyGetsTheImpliedTbody) {
  const html::Document doc = html::Document::Parse(ReadData("shop/cart.html"));
  const auto bodies =
      doc.Select(doc.Root(), html::MustCompile("#checkoutShippingForm > table > tbody"));
  ASSERT_EQ(bodies.size(), 1u);
  // Unlike Document::Select, which gives ids, Element::Select gives elements, so each row can be
  // queried directly. The selectors below are compiled once and used for both rows.
  const auto rows = html::Element(doc, bodies[0]).Select(html::MustCompile("tr.topRow"));
  ASSERT_EQ(rows.size(), 2u);
  const html::Selector number = html::MustCompile("td.col3 > a");
  const html::Selector name = html::MustCompile("td.col2 > a");
  const html::Selector amount =
      html::MustCompile("td.col6 > div > div > input.ym-fbox-text-new.size-s.quantity");
  EXPECT_EQ(rows[0].ChildText(number), "1234567");
  EXPECT_EQ(rows[0].ChildAttr(name, "href"), "/artikel/1234567/lenovo-thinkpad-t14");
  EXPECT_EQ(rows[0].ChildAttr(amount, "value"), "2");
  EXPECT_EQ(rows[1].ChildText(name), "Dell P2723DE, 27\" Monitor");
  EXPECT_EQ(rows[1].ChildAttr(amount, "value"), "1");
}

TEST(TextOf, JoinsAllMatchesWithoutCommentsAndTrimsUnicodeSpace) {
  // The bytes c2 a0 are a no-break space and e2 80 83 an em space, which a trim of ASCII blanks
  // would leave. The two p texts are joined without a separator, "ab" and "c".
  const html::Document doc = html::Document::Parse(
      "<p>\xc2\xa0 a<!-- no --><b>b</b></p><p>c\xe2\x80\x83</p><script>s</script>");
  EXPECT_EQ(doc.TextOf(doc.Root(), html::MustCompile("p")), "abc");
  EXPECT_EQ(doc.TextOf(doc.Root(), html::MustCompile("i")), "");
  EXPECT_EQ(doc.TextOf(doc.Root(), html::MustCompile("script")), "s");
}

TEST(BoundNesting, CutsOnlyWhereElementsReallyPileUp) {
  // Where keep equals the length of the input, nothing is cut. In the second row the fourth div
  // would be level 4, so the text ends before it: three tags of 5 bytes make 15.
  const struct {
    std::string in;
    std::size_t keep;  // bytes kept with a limit of 3
  } cases[] = {
      {"<div><div><div></div></div></div>", 33},
      {"<div><div><div><div>x", 15},
      {"<li><li><li><li><li><p><p><p><p>", 32},          // closed by their siblings
      {"<br><img src=x><input><hr><br><br>", 34},        // void elements
      {"<div></span><div></li><div></b><div>", 31},      // stray end tags change nothing
      {"<div><span><span></div><div><div>", 33},         // an end tag closes what is inside
      {"<script><div><div><div><div></script><b>", 40},  // raw text is not markup
      {"<!-- <div><div><div><div> --><a>", 32},
      {"<div title='<div><div><div>'><a>", 32},
      {"<div/><div/><div/><div/>", 18},  // a slash does not close a div
  };
  for (const auto& c : cases) {
    EXPECT_EQ(html::BoundNesting(c.in, 3).size(), c.keep) << c.in;
  }
}

TEST(BoundNesting, HostileDeepPageParsesIntoABoundedTree) {
  // The paragraph stands before the pile of divs, so it has to survive the cut.
  std::string page = "<p id=first>ok</p>";
  for (int i = 0; i < 100000; ++i) page += "<div>";
  const html::Document doc = html::Document::Parse(page);
  EXPECT_EQ(doc.TextOf(doc.Root(), html::MustCompile("#first")), "ok");
  // The divs lie inside each other, so their number is also a depth, and Parse has to apply the
  // limit by itself.
  EXPECT_LE(doc.Select(doc.Root(), html::MustCompile("div")).size(), html::Document::kMaxDepth);
}

}  // namespace
}  // namespace orvandel
