#include "term/figlet.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace orvandel::figlet {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

// The figlet program's output for text (fed on standard input, left-aligned, no wrapping).
std::string Figlet(const fs::path& font, const std::string& text) {
  const fs::path input =
      fs::path(testing::TempDir()) / ("figlet_input_" + std::to_string(::getpid()) + ".txt");
  std::ofstream(input, std::ios::binary) << text;
  const std::string command =
      "figlet -l -w 1000 -f '" + font.string() + "' < '" + input.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "popen failed";
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  if (pclose(pipe) != 0) return "figlet failed: " + command;
  return out;
}

std::string Joined(const std::vector<std::string>& rows) {
  std::string out;
  for (const auto& row : rows) out += row + "\n";
  return out;
}

const std::string kTexts[] = {"Orvandel",
                              "Hello, World!",
                              "PROFFIX",
                              "abc xyz",
                              "0123456789",
                              "{}[]|\\/_-~",
                              ".:;'\"`",
                              " ",
                              "",
                              "  a  b ",
                              "/\\/\\ >< ][ }{ )( |_|",
                              "!@#$%^&*()+=?",
                              "i.j,l:1!"};

// Every font the figlet package installs, each with its own layout (full width, fitting,
// rule smushing, universal smushing, right to left), against the program itself.
TEST(FigletRender, MatchesTheFigletProgramForEveryInstalledFont) {
  std::vector<fs::path> fonts;
  for (const auto& entry : fs::directory_iterator("/usr/share/figlet")) {
    if (entry.path().extension() == ".flf") fonts.push_back(entry.path());
  }
  ASSERT_FALSE(fonts.empty()) << "the figlet package is missing";
  for (const auto& path : fonts) {
    auto [font, err] = ParseFont(ReadFile(path));
    ASSERT_FALSE(err) << path << ": " << err.Text();
    for (const auto& text : kTexts) {
      EXPECT_EQ(Joined(Render(font, text)), Figlet(path, text)) << path << " " << text;
    }
  }
}

// A tiny font of three rows under each layout a header can ask for. Most glyphs touch
// their neighbours in the first row only, so each pair of characters meets one rule; "h"
// and "$" bring hardblanks to the edges, "i" is one column wide and "0" has no width.
std::string TinyFont(const std::string& header) {
  std::string font = header + "\ncomment line\n";
  for (int c = ' '; c <= '~'; ++c) {
    const std::string ch(1, static_cast<char>(c));
    const std::string end = c == '@' ? "#" : "@";  // a row's last character ends it
    std::string rows[3] = {ch + ch, " " + ch, ch + " "};
    if (c == ' ') rows[0] = "  ", rows[1] = "$$", rows[2] = "  ";
    if (c == 'i') rows[0] = rows[1] = rows[2] = "i";
    if (c == '0') rows[0] = rows[1] = rows[2] = "";
    if (c == 'h') rows[0] = "h$", rows[1] = "$h", rows[2] = "hh";
    if (c == '$') rows[0] = rows[1] = rows[2] = "$$";
    font += rows[0] + end + "\n" + rows[1] + end + "\n" + rows[2] + end + end + "\n";
  }
  return font;
}

TEST(FigletRender, MatchesTheFigletProgramForEveryLayoutRule) {
  const std::string headers[] = {
      "flf2a$ 3 2 4 -1 1",       // full width
      "flf2a$ 3 2 4 0 1",        // fitting, from the old layout
      "flf2a$ 3 2 4 48 1",       // rules 5 and 6, from the old layout
      "flf2a$ 3 2 4 0 1 0 64",   // fitting
      "flf2a$ 3 2 4 0 1 0 128",  // universal smushing
      "flf2a$ 3 2 4 0 1 0 191",  // all six rules
      "flf2a$ 3 2 4 0 1 0 176",  // rules 5 and 6
      "flf2a$ 3 2 4 0 1 1 191",  // right to left, all rules
      "flf2a$ 3 2 4 0 1 1 128",  // right to left, universal smushing
  };
  const std::string texts[] = {"ab ba",         "/\\\\/><<>",  "[]{}()][)(}{", "a_|_b",
                               "aib0c",         "$ $",         "ii",           "0a",
                               "__||",          "h$h",         "hh",           "ah ha",
                               "|/|\\|[|{|(|<", "_/_[_{_(_<_", "/[\\{[(}<)>",  "aa"};
  const fs::path path =
      fs::path(testing::TempDir()) / ("tiny_" + std::to_string(::getpid()) + ".flf");
  for (const auto& header : headers) {
    const std::string data = TinyFont(header);
    std::ofstream(path, std::ios::binary) << data;
    auto [font, err] = ParseFont(data);
    ASSERT_FALSE(err) << header << ": " << err.Text();
    for (const auto& text : texts) {
      EXPECT_EQ(Joined(Render(font, text)), Figlet(path, text)) << header << " " << text;
    }
  }
}

TEST(FigletFont, ParsesHeaderCommentAndCodeTaggedCharacters) {
  const std::string data = TinyFont("flf2a$ 3 2 4 15 1 0 24463 2") +
                           "\xc4@\n\xc4@\n\xc4@@\n" +  // the German letters may stop early
                           "";
  auto [font, err] = ParseFont(data);
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(font.hardblank, '$');
  EXPECT_EQ(font.height, 3);
  EXPECT_EQ(font.baseline, 2);
  EXPECT_EQ(font.old_layout, 15);
  EXPECT_EQ(font.full_layout, 24463);
  EXPECT_EQ(font.comment, std::vector<std::string>{"comment line"});
  EXPECT_EQ(font.characters.at('A'), (std::vector<std::string>{"AA", " A", "A "}));
  EXPECT_EQ(font.characters.at(196), (std::vector<std::string>{"\xc4", "\xc4", "\xc4"}));

  std::string tagged = TinyFont("flf2a$ 3 2 4 15 1");
  for (int i = 0; i < 7; ++i) tagged += "d@\nd@\nd@@\n";
  tagged +=
      "0x100  LATIN A WITH MACRON\nx@\ny@\nz@@\n-2 negative\nn@\nn@\nn@@\n"
      "not a code tag\nq@\n";
  auto [tagged_font, tagged_err] = ParseFont(tagged);
  ASSERT_FALSE(tagged_err) << tagged_err.Text();
  EXPECT_EQ(tagged_font.characters.at(0x100), (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_EQ(tagged_font.characters.at(-2), (std::vector<std::string>{"n", "n", "n"}));
  EXPECT_EQ(tagged_font.full_layout, 15 | kSmushing);  // derived from the old layout
}

TEST(FigletFont, MalformedFontsAreErrors) {
  const std::string ascii = TinyFont("flf2a$ 3 2 4 15 1");
  const std::string cases[] = {
      "",
      "figlet font",
      "flf2a$ 6 5 16",
      "flf2a$ 0 0 16 15 0",
      "flf2a$ 2 3 16 15 0",
      "flf2a$ 300 3 16 15 0",
      "flf2a$ 2 1 16 99 0",
      "flf2a$ 2 1 16 15 -1",
      "flf2a$ 2 1 16 15 0 7",
      "flf2a$ 2 1 16 15 0 0 99999",
      "flf2a$ 2 1 16 15 3\nonly one comment line",
      ascii.substr(0, ascii.size() / 2),  // cut within the ASCII characters
      ascii + "\xc4@\n",                  // cut within a German letter
      ascii + std::string(7 * 3, '\n').replace(0, 6, "d@\nd@\n") + "300\nx@\n",
      "flf2a$ 2 1 16 15 0\nab@\nc@@\n",  // rows of different widths
  };
  for (const auto& data : cases) {
    auto [font, err] = ParseFont(data);
    EXPECT_TRUE(err) << testing::PrintToString(data.substr(0, 60));
  }
}

TEST(FigletFont, CutOrCorruptedFontsNeverCrash) {
  const std::string data(StandardFontData());
  for (std::size_t cut = 0; cut < data.size(); cut += 61) {
    std::string damaged = data.substr(0, cut);
    if (cut % 2) damaged += std::string("\0\xff@@\n-1\n", 9);
    auto [font, err] = ParseFont(damaged);
    if (!err) Render(font, "Orvandel {}[]");
  }
}

TEST(FigletBanner, MatchesTheStandardFontWithoutTrailingBlanksOrRowsBelowTheBaseline) {
  EXPECT_EQ(StandardFontData(), ReadFile("/usr/share/figlet/standard.flf"));
  for (const std::string text : {"Orvandel", "Hello, World!", "PROFFIX", "gypsy", " "}) {
    // The figlet program's rows with trailing blanks removed; the standard font has one
    // row below its baseline, which goes when it is blank.
    std::istringstream figlet(Figlet("/usr/share/figlet/standard.flf", text));
    std::vector<std::string> rows;
    for (std::string row; std::getline(figlet, row);) {
      while (!row.empty() && row.back() == ' ') row.pop_back();
      rows.push_back(row);
    }
    if (rows.back().empty()) rows.pop_back();
    EXPECT_EQ(RenderBanner(text), rows) << text;
  }
  EXPECT_EQ(RenderBanner("Orvandel").size(), 5u);
  EXPECT_EQ(RenderBanner("gypsy").size(), 6u);
}

}  // namespace
}  // namespace orvandel::figlet
