// List files as people save them: the numbers they hold, or the line that refuses them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/options.h"
#include "tests/support/scratch_dir.h"

namespace orvandel::cli {
namespace {

using namespace std::string_literals;

// One entry expected from a list. A line without a quantity counts as 1, so "12" is expected as
// {"12", 1} and "34;2" as {"34", 2}.
struct Number {
  std::string number;
  double quantity;
  // Comparing whole vectors with EXPECT_EQ needs this operator.
  bool operator==(const Number&) const = default;
};

// GoogleTest prints a mismatch through this operator, as 34:2 instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Number& n) {
  return out << n.number << ":" << n.quantity;
}

// A list is either read or refused, so one of the last two members stays empty. The test compares
// both, so a refused list must not hand out the numbers before its bad line.
struct Case {
  const char* what;
  std::string bytes;
  std::vector<Number> numbers;  // or
  std::string refusal;          // with NAME for the file's name
};

const std::string kAskSave = " Die Liste bitte als UTF-8 oder als Unicode speichern.";

// The literals are cut into pieces because a hex escape takes every hex digit after it: "\xBF"
// directly followed by "12" would be one escape. The same goes for "\0" before a digit. The suffix
// s keeps the NUL bytes; without it the string would end at the first one.
std::vector<Case> Cases() {
  // Blank lines count in the line a refusal names: "12", an empty line and then a bad byte give
  // Zeile 3. The list with only a byte-order mark decodes well but holds no number, so its message
  // names neither file nor encoding.
  return {
      {"UTF-8", "12\n34;2\n", {{"12", 1}, {"34", 2}}, ""},
      {"UTF-8 with a byte-order mark (Excel)",
       "\xEF\xBB\xBF"
       "12\n34;2\n",
       {{"12", 1}, {"34", 2}},
       ""},
      {"UTF-8 with a byte-order mark and Windows line ends",
       "\xEF\xBB\xBF# Liste\r\n\xC3\x84"
       "12\r\n34;2\r\n\r\n",
       {{"\xC3\x84"
         "12",
         1},
        {"34", 2}},
       ""},
      {"UTF-16 little endian with a byte-order mark (Notepad)",
       "\xFF\xFE"
       "1\0"
       "2\0"
       "\n\0"
       "#\0"
       "\xC4\0"
       "\n\0"
       "\xC4\0"
       "3\0"
       "4\0"
       ";\0"
       "2\0"
       "\r\0"
       "\n\0"s,
       {{"12", 1},
        {"\xC3\x84"
         "34",
         2}},
       ""},
      {"UTF-16 big endian with a byte-order mark and a pair of surrogates",
       "\xFE\xFF"
       "\0"
       "1"
       "\0"
       "2"
       "\xD8\x3D\xDE\x00"
       "\0\r"
       "\0\n"
       "\0"
       "3"
       "\0"
       ";"
       "\0"
       "4"s,
       {{"12\xF0\x9F\x98\x80", 1}, {"3", 4}},
       ""},
      {"UTF-16 without a byte-order mark",
       "1\0"
       "2\0"
       "\n\0"s,
       {},
       "--file NAME Zeile 1: ein Nullbyte im Text (UTF-16 ohne Byte-Order-Mark?)." + kAskSave},
      {"a NUL byte in UTF-8",
       "12\n3\0"
       "4\n"s,
       {},
       "--file NAME Zeile 2: ein Nullbyte im Text (UTF-16 ohne Byte-Order-Mark?)." + kAskSave},
      {"a NUL character in UTF-16",
       "\xFF\xFE"
       "1\0"
       "\n\0"
       "\0\0"s,
       {},
       "--file NAME Zeile 2: ein Nullbyte im Text (UTF-16 ohne Byte-Order-Mark?)." + kAskSave},
      {"Latin-1 (ANSI)",
       "12\n\xC4"
       "34\n",
       {},
       "--file NAME Zeile 2: kein gültiges UTF-8." + kAskSave},
      {"a byte-order mark before bytes that are not UTF-8",
       "\xEF\xBB\xBF"
       "12\n\n\xFF\n",
       {},
       "--file NAME Zeile 3: kein gültiges UTF-8." + kAskSave},
      {"UTF-16 cut in a character",
       "\xFF\xFE"
       "1\0"
       "\n\0"
       "2"s,
       {},
       "--file NAME Zeile 2: kein gültiges UTF-16." + kAskSave},
      {"UTF-16 with a first surrogate alone",
       "\xFF\xFE"
       "1\0"
       "\n\0"
       "\n\0"
       "\x3D\xD8"
       "2\0"s,
       {},
       "--file NAME Zeile 3: kein gültiges UTF-16." + kAskSave},
      {"UTF-16 with a second surrogate alone",
       "\xFE\xFF"
       "\xDE\x00"
       "\0"
       "1"s,
       {},
       "--file NAME Zeile 1: kein gültiges UTF-16." + kAskSave},
      {"only a byte-order mark",
       "\xEF\xBB\xBF",
       {},
       "Keine Artikel angegeben (Artikelnummern, --file oder --cart)."},
  };
}

// A text without NAME comes back unchanged. Only the first NAME is replaced, and the inserted path
// is not searched again.
std::string Replaced(std::string text, const std::string& name) {
  if (const auto at = text.find("NAME"); at != std::string::npos) text.replace(at, 4, name);
  return text;
}

// What Wanted gives for the list, or the usage error's message.
struct Read {
  std::vector<Number> numbers;
  std::string refusal;
};

// Turns the exception into a value, so that read and refused lists go through the same two
// comparisons.
Read ReadWanted(const Options& o, std::istream& in) {
  Read read;
  try {
    for (const auto& w : Wanted(o, in)) read.numbers.push_back({w.number, w.quantity});
  } catch (const UsageError& e) {
    EXPECT_EQ(e.status, kUsage);
    read.refusal = e.message;
  }
  return read;
}

TEST(ListFile, SavedAsUtf8OrUtf16WithAMarkIsReadAndAnythingElseRefusedNamingTheLine) {
  const std::filesystem::path dir = testsupport::FreshTestDir("orvandel-list-file");
  for (const Case& c : Cases()) {
    // As a file ...
    const std::string path = (dir / "liste.txt").string();
    // Binary mode keeps the line ends as given; a translated one would shift the bytes of UTF-16.
    // The unnamed stream closes at the end of the statement, so the file is complete before it is
    // read.
    std::ofstream(path, std::ios::binary) << c.bytes;
    Options from_file;
    from_file.files = {path};
    // Left empty, so numbers can only come from the file.
    std::istringstream nothing;
    const Read file = ReadWanted(from_file, nothing);
    EXPECT_EQ(file.numbers, c.numbers) << c.what;
    EXPECT_EQ(file.refusal, Replaced(c.refusal, path)) << c.what;
    // ... and on standard input.
    Options from_input;
    // A refusal then names the list "-", just as it names a file by its path.
    from_input.files = {"-"};
    std::istringstream input(c.bytes);
    const Read typed = ReadWanted(from_input, input);
    EXPECT_EQ(typed.numbers, c.numbers) << c.what;
    EXPECT_EQ(typed.refusal, Replaced(c.refusal, "-")) << c.what;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvandel::cli
