#include "base/wide_input.h"

#include <gtest/gtest.h>

#include <istream>
#include <string>
#include <vector>

#include "term/keys.h"

namespace orvandel {
namespace {

// A console source that hands out the given chunks one by one, then the end of input.
console::Utf16InputBuffer::Source Chunks(std::vector<std::u16string> chunks) {
  return [chunks = std::move(chunks), next = std::size_t{0}](std::u16string& chunk) mutable {
    if (next == chunks.size()) return false;
    chunk = chunks[next++];
    return true;
  };
}

std::string ReadAll(std::vector<std::u16string> chunks) {
  console::Utf16InputBuffer buffer(Chunks(std::move(chunks)));
  std::istream in(&buffer);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ConsoleUtf16Input, GivesTheUtf8BytesOfTheTypedText) {
  const struct {
    std::vector<std::u16string> chunks;
    std::string bytes;
  } cases[] = {
      {{u"Zurück\r\n"}, "Zurück\r\n"},
      {{u"ä", u"", u"ö ü", u"€"}, "äö ü€"},            // empty chunks (mouse events) skipped
      {{u"\U0001F600"}, "\xF0\x9F\x98\x80"},           // a pair in one chunk
      {{u"\xD83D", u"\xDE00x"}, "\xF0\x9F\x98\x80x"},  // a pair split across two reads
      {{u"\xDE00",
        u"a\xD83D"
        u"b"},
       "\xEF\xBF\xBD"
       "a\xEF\xBF\xBD"
       "b"},                            // lone halves
      {{u"a\xD83D"}, "a\xEF\xBF\xBD"},  // a first half at the end
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadAll(c.chunks), c.bytes);
}

TEST(ConsoleUtf16Input, FeedsTheKeyParserAsATerminalWould) {
  console::Utf16InputBuffer buffer(
      Chunks({u"ä", u"\x1b[A", u"\x1b[D\x03", u"\r", u"x\x7f", u"\x04"}));
  std::istream in(&buffer);
  const struct {
    keys::Kind kind;
    std::string text;
  } expected[] = {
      {keys::Kind::Char, "ä"},      {keys::Kind::Up, ""},
      {keys::Kind::Left, ""},       {keys::Kind::Interrupt, ""},
      {keys::Kind::Enter, ""},      {keys::Kind::Char, "x"},
      {keys::Kind::Backspace, ""},  {keys::Kind::EndOfInput, "\x04"},
      {keys::Kind::EndOfInput, ""},
  };
  for (const auto& e : expected) {
    const keys::Key key = keys::ReadKey(in);
    EXPECT_EQ(key.kind, e.kind) << e.text;
    EXPECT_EQ(key.text, e.text);
  }
}

TEST(ConsoleUtf16Input, AsksTheConsoleAgainAfterAnEndOfInput) {
  int calls = 0;
  console::Utf16InputBuffer buffer([&calls](std::u16string& chunk) {
    ++calls;
    if (calls == 1) return false;  // Ctrl+Z at an empty line
    chunk = u"weiter\n";
    return true;
  });
  std::istream in(&buffer);
  std::string line;
  EXPECT_FALSE(std::getline(in, line));
  in.clear();
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "weiter");
}

}  // namespace
}  // namespace orvandel
