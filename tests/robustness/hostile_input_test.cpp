// Inputs from outside that once took the program down or through a wrong path: each case
// here was found by a fuzz target or a fault test.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "../../fuzz/version_oracle.h"
#include "../configurator/config_fixture.h"
#include "base/json_depth.h"
#include "configurator/file.h"
#include "configurator/record.h"
#include "markup/xml.h"
#include "searchsuggestion/searchsuggestion.h"
#include "term/keys.h"
#include "update/version.h"

namespace orvandel {
namespace {

using oracle::NormalizeByRegex;

TEST(HostileVersionText, NormalisesLikeTheDottedFormForEveryCombinationOfItsPieces) {
  const std::vector<std::string> prefixes = {"", "V"};
  const std::vector<std::string> mains = {"1", "12", "123", "1234"};
  const std::vector<std::string> groups = {"", ".2", ".2.30", ".2.3.4", ".2.3.4.5", "."};
  const std::vector<std::string> separators = {"", ".", "_", "-"};
  const std::vector<std::string> words = {"",  "stable", "beta", "b", "RC", "alpha",
                                          "a", "Patch",  "pl",   "p", "pa", "betA"};
  const std::vector<std::string> numbers = {"", "1", ".2", "-3", "_4"};
  const std::vector<std::string> devs = {"", "dev", ".dev", "-DEV", "_dev"};
  const std::vector<std::string> tails = {"", "\n"};
  // Both kinds of text occur, so the comparison is not one-sided: texts normalization
  // changes and texts it keeps as they are.
  int changed = 0;
  int kept = 0;
  for (const auto& p : prefixes)
    for (const auto& m : mains)
      for (const auto& g : groups)
        for (const auto& s : separators)
          for (const auto& w : words)
            for (const auto& n : numbers)
              for (const auto& d : devs)
                for (const auto& t : tails) {
                  const std::string text = p + m + g + s + w + n + d + t;
                  const std::string normal = version::Normalize(text);
                  ASSERT_EQ(normal, NormalizeByRegex(text)) << text;
                  ++(normal == text ? kept : changed);
                }
  EXPECT_GT(changed, 0);
  EXPECT_GT(kept, 0);
}

// A regular expression matcher recursed once per character: a long version file from the
// update server overflowed the stack.
TEST(HostileVersionText, VeryLongTextsFromTheUpdateServerAreComparedWithoutCrashing) {
  const std::string long_number = "1." + std::string(1'000'000, '1');
  EXPECT_EQ(version::Normalize(long_number), long_number + ".0.0");
  EXPECT_TRUE(version::Greater(long_number, "1.2.0"));
  const std::string long_word = "1.2.0-" + std::string(1'000'000, 'x');
  EXPECT_EQ(version::Normalize(long_word), long_word);
  EXPECT_FALSE(version::Greater(long_word, "1.2.0"));
}

// Overlong forms, surrogates and code points beyond U+10FFFF passed as typed characters.
TEST(HostileKeyBytes, BrokenCharactersAreNoTypedTextAndTheNextKeyStillReads) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"surrogate", "\xED\xA0\x80"},
      {"overlong three bytes", "\xE0\x80\xAF"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80"},
      {"overlong four bytes", "\xF0\x80\x80\xAF"},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.bytes + "a");
    EXPECT_EQ(keys::ReadKey(in).kind, keys::Kind::Other) << c.name;
    const keys::Key next = keys::ReadKey(in);
    EXPECT_EQ(next.kind, keys::Kind::Char) << c.name;
    EXPECT_EQ(next.text, "a") << c.name;
  }
}

std::string Repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// The decoded tree is recursive: dropping a million nested elements overflowed the stack.
TEST(HostileXml, DeepNestingEndsDecodingWithAnErrorAndKeepsTheTreeAbove) {
  auto [doc, err] = xml::Decode(Repeat("<div>", 1'000'000));
  EXPECT_EQ(err.Text(), "XML-Fehler in Zeile 1: Elemente zu tief verschachtelt");
  ASSERT_TRUE(doc.has_root);
  std::size_t depth = 1;
  for (const xml::Element* e = &doc.root; !e->children.empty(); e = &e->children.front()) ++depth;
  EXPECT_EQ(depth, xml::kMaxDepth);

  // Nesting up to the limit is fine.
  const std::string ok = Repeat("<a>", xml::kMaxDepth) + Repeat("</a>", xml::kMaxDepth);
  EXPECT_FALSE(xml::Decode(ok).error);
}

TEST(HostileXml, DeepSuggestionFragmentGivesNoSuggestions) {
  const std::string fragment =
      "<div xmlns=\"http://www.w3.org/1999/xhtml\">" + Repeat("<div><ul><li>", 400'000);
  EXPECT_TRUE(
      searchsuggestion::getSearchSuggestions(searchsuggestion::xmlToSearchSuggestions(fragment))
          .empty());
}

TEST(JsonNesting, CountsBracketsOutsideStringsOnly) {
  struct Case {
    std::string text;
    std::size_t depth;
  };
  const Case cases[] = {
      {"", 0},
      {"1", 0},
      {"{}", 1},
      {"[[],[[]]]", 3},
      {R"({"a":"[[[[","b":{"c":[1]}})", 3},
      {R"(["\"[[", ["\\"], "]"])", 2},
      {"]]]][[", 2},
      {"[[[", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(json::NestingDepth(c.text), c.depth) << c.text;
}

// The store merges and copies the file's objects recursively: a hand-edited file nested ten
// thousand levels deep overflowed the stack at start-up.
class HostileConfigFile : public testing::ConfigDirTest {};

TEST_F(HostileConfigFile, DeepNestingIsAnUnreadableFileAndTheStoreStaysEmpty) {
  WriteFile(Repeat("{\"a\":", 100'000) + "1" + Repeat("}", 100'000));
  EXPECT_EQ(configurator::setConfig().Text(),
            "read config-alltron.json: nested deeper than 512 levels");
  EXPECT_TRUE(configurator::GetSection("a").empty());
  EXPECT_EQ(configurator::GetConfig().PROFFIX.URL, "");

  // A file as deep as allowed still reads.
  const std::size_t deepest = json::kMaxReadDepth;
  LoadFile(R"({"proffix":{"url":"https://erp.example.ch"},"x":)" + Repeat("[", deepest - 1) +
           Repeat("]", deepest - 1) + "}");
  EXPECT_EQ(configurator::GetConfig().PROFFIX.URL, "https://erp.example.ch");
}

}  // namespace
}  // namespace orvandel
