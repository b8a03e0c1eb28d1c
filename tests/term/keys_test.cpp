#include "term/keys.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace orvandel::keys {
namespace {

std::string Describe(const Key& key) {
  static const char* const kNames[] = {"Char", "Enter", "Backspace", "Up",         "Down",
                                       "Left", "Right", "Interrupt", "EndOfInput", "Other"};
  std::string name = kNames[static_cast<int>(key.kind)];
  if (!key.text.empty()) name += "(" + key.text + ")";
  return name;
}

// Reads keys until the stream's end (which is reported once, at the end).
std::vector<std::string> ReadAll(const std::string& bytes) {
  std::istringstream in(bytes);
  std::vector<std::string> keys;
  for (;;) {
    const Key key = ReadKey(in);
    keys.push_back(Describe(key));
    if (key.kind == Kind::EndOfInput && key.text.empty()) break;
  }
  return keys;
}

TEST(ReadKey, TurnsByteSequencesIntoKeys) {
  const struct {
    std::string bytes;
    std::vector<std::string> keys;
  } cases[] = {
      {"", {"EndOfInput"}},
      {"aZ/", {"Char(a)", "Char(Z)", "Char(/)", "EndOfInput"}},
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {"Up", "Down", "Right", "Left", "EndOfInput"}},
      {"\x1bOA\x1bOB\x1bOC\x1bOD", {"Up", "Down", "Right", "Left", "EndOfInput"}},
      {"\x1b[1;5A", {"Up", "EndOfInput"}},
      {"\r\n\r\r\n", {"Enter", "Enter", "Enter", "EndOfInput"}},  // CRLF counts once
      {"\n\n", {"Enter", "Enter", "EndOfInput"}},
      {"\x7f\x08", {"Backspace", "Backspace", "EndOfInput"}},
      {"\x03", {"Interrupt", "EndOfInput"}},
      {"x\x04y", {"Char(x)", "EndOfInput(\x04)", "Char(y)", "EndOfInput"}},
      {"ä€😀", {"Char(ä)", "Char(€)", "Char(😀)", "EndOfInput"}},
      // Unknown sequences are swallowed whole, so their bytes never become typed text.
      {"\x1b[3~x", {"Other", "Char(x)", "EndOfInput"}},
      {"\x1b[15;2~\x1bOPq", {"Other", "Other", "Char(q)", "EndOfInput"}},
      {"\x1bx\x1b", {"Other", "EndOfInput"}},
      {"\t\x01", {"Other", "Other", "EndOfInput"}},
      // Broken UTF-8: a stray continuation byte, a lead byte without its continuation.
      {"\x80q\xc3q", {"Other", "Char(q)", "Other", "Char(q)", "EndOfInput"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReadAll(c.bytes), c.keys) << testing::PrintToString(c.bytes);
}

}  // namespace
}  // namespace orvandel::keys
