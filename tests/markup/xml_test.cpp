/*
 * Checks the XML decoder, which hands back a document and an error side by side. Well-formed input
 * is compared with the resulting tree, an input broken halfway must still yield the part read so
 * far, and a list of malformed or unsupported inputs must end in an error.
 */
#include "markup/xml.h"

#include <gtest/gtest.h>

namespace orvandel {
namespace {

constexpr const char* kXhtml = "http://www.w3.org/1999/xhtml";

TEST(XmlDecode, RecordsNamespacesAttributesAndOwnCharacterData) {
  auto [doc, err] = xml::Decode(
      "<div xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:wildcard=\"urn:w\" class=\"a\" "
      "xmlns:x=\"urn:x\" x:title=\"prefixed\">"
      "<span title=\"t\">A<b>B</b>C<![CDATA[<D>]]>&amp;&lt;&#228;</span></div>");
  ASSERT_FALSE(err) << err.Text();
  ASSERT_TRUE(doc.has_root);
  const xml::Element& div = doc.root;
  EXPECT_EQ(div.name.space, kXhtml);
  EXPECT_EQ(div.name.local, "div");
  ASSERT_NE(div.Declared(""), nullptr);
  EXPECT_EQ(*div.Declared(""), kXhtml);
  ASSERT_NE(div.Declared("wildcard"), nullptr);
  EXPECT_EQ(*div.Declared("wildcard"), "urn:w");
  EXPECT_EQ(div.Declared("other"), nullptr);
  ASSERT_NE(div.Attr("class"), nullptr);
  EXPECT_EQ(*div.Attr("class"), "a");
  EXPECT_EQ(div.Attr("title"), nullptr);  // only the prefixed one exists
  EXPECT_EQ(div.Attr("xmlns"), nullptr);  // declarations are not attributes
  ASSERT_EQ(div.children.size(), 1u);
  const xml::Element& span = div.children[0];
  EXPECT_EQ(span.name.space, kXhtml);
  // Text directly inside the element is joined across its child: A and C, the CDATA section taken
  // literally, then the three references, of which &#228; is ä. B belongs to the child alone.
  EXPECT_EQ(span.chardata, "AC<D>&<ä");
  ASSERT_EQ(span.children.size(), 1u);
  EXPECT_EQ(span.children[0].chardata, "B");
}

TEST(XmlDecode, KeepsWhatWasDecodedBeforeAnError) {
  auto [doc, err] = xml::Decode("<div><span>a</span><span>b<i>c</i>&nbsp;d</span></div>");
  EXPECT_TRUE(err);
  ASSERT_TRUE(doc.has_root);
  ASSERT_EQ(doc.root.children.size(), 2u);
  EXPECT_EQ(doc.root.children[0].chardata, "a");
  // &nbsp; is not predefined in XML, so decoding stops there: "b" and the finished child are kept,
  // "d" is never reached, and the still open span is already part of the tree.
  EXPECT_EQ(doc.root.children[1].chardata, "b");
  ASSERT_EQ(doc.root.children[1].children.size(), 1u);
}

TEST(XmlDecode, RejectsWhatStrictXmlDoesNotAllow) {
  // An entity is refused even where the document type declares it, and so are a second root
  // element and an undeclared prefix.
  const char* cases[] = {
      "",
      "no xml",
      "<div>",
      "<div><span></div>",
      "<div a=1/>",
      "<div>&nbsp;</div>",
      "<!DOCTYPE div [<!ENTITY e \"x\">]><div>&e;</div>",
      "<!DOCTYPE div SYSTEM \"http://example.invalid/x.dtd\"><div>&e;</div>",
      "<div></div><div></div>",
      "<x:div/>",
  };
  for (const char* text : cases) {
    auto [doc, err] = xml::Decode(text);
    EXPECT_TRUE(err) << text;
  }
}

}  // namespace
}  // namespace orvandel
