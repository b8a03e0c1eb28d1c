/*
 * Drives the terminal prompts with raw key bytes and compares the exact text they draw. The view
 * tests feed keys to a LineView or ListView through Feed and read back the frame, the outcome and
 * the input or chosen index, without a terminal. The Run tests put a scoped console in place of
 * the real one and check the whole byte stream: hide the cursor, draw a frame, move back and erase
 * before the next one, leave a final line or nothing, and show the cursor again. Expected frames
 * are built with small colour helpers, so each test spells out just the layout.
 */
#include "term/prompt.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/console.h"
#include "base/text.h"
#include "term/prompt_view.h"

namespace orvandel::prompt {
namespace {

using text::Colorize;

// The block is drawn as part of the frame and takes one column, which counts when a frame wraps.
// The terminal's own cursor is hidden meanwhile, so kHide and kShow have to come in pairs, on
// failures too.
const std::string kCursor = "\u2588";
const std::string kHide = "\x1b[?25l";
const std::string kShow = "\x1b[?25h";

// The numbers are the terminal's SGR codes. Nesting order matters in the comparisons:
// Bold(Green(s)) and Green(Bold(s)) look alike but differ in bytes.
std::string Bold(const std::string& s) { return Colorize(1, s); }
std::string Faint(const std::string& s) { return Colorize(2, s); }
std::string Red(const std::string& s) { return Colorize(31, s); }
std::string Green(const std::string& s) { return Colorize(32, s); }
std::string Yellow(const std::string& s) { return Colorize(33, s); }

// Feeds the key bytes to a view and returns the frame after the last key and the outcome.
template <typename View>
Outcome Feed(View& view, const std::string& bytes) {
  // One pass of the loop takes one key, not one byte: "\x1b[D" is a single arrow key. The peek
  // stops before the end of the stream, so a view doesn't see the end of input here; the Run tests
  // cover that.
  std::istringstream in(bytes);
  // Stays the result when there are no bytes at all.
  Outcome outcome = Outcome::Continue;
  while (in.peek() != std::char_traits<char>::eof()) outcome = view.Press(keys::ReadKey(in));
  return outcome;
}

// ---- tab layout of the details pane ----

TEST(AlignColumns, PadsEachCellToItsColumnBlockPlusEight) {
  // A cell counts towards its column when a tab ends it; text after the last tab widens nothing.
  // In the address pane "PLZ / Ort:" makes the first column 18 wide. "Name:" therefore gets 13
  // blanks, plus 8 for each of its two empty cells, 29 in all. "Größe:" has 6 characters, so its
  // column is 14 wide and "A:" gets 12 blanks.
  const struct {
    std::string in, out;
  } cases[] = {
      // The article details: "Artikelnr:" is the widest first cell (10), so the first
      // column is 18 wide; the empty second cells become 8 blanks.
      {"\n\nDetails:\nArtikelnr:\t\tA1\nName:\t\tThinkPad\nUVP:\t\t9.90",
       "\n\nDetails:\nArtikelnr:" + std::string(16, ' ') + "A1\nName:" + std::string(21, ' ') +
           "ThinkPad\nUVP:" + std::string(22, ' ') + "9.90"},
      // The address pane: the third column exists on the "Name:" line only.
      {"Details:\nAdressnr:\t\t42 \nName:\t\t\tMüller\nVorname:\t\tHans\nPLZ / Ort:\t\t8000 Zürich",
       "Details:\nAdressnr:" + std::string(17, ' ') + "42 \nName:" + std::string(29, ' ') +
           "Müller\nVorname:" + std::string(18, ' ') + "Hans\nPLZ / Ort:" + std::string(16, ' ') +
           "8000 Zürich"},
      // Widths count characters, not bytes.
      {"Größe:\tx\nA:\ty", "Größe:" + std::string(8, ' ') + "x\nA:" + std::string(12, ' ') + "y"},
      // A line without a tab ends the column block.
      {"a\tb\nno tabs\nlonger cell\tc",
       "a" + std::string(8, ' ') + "b\nno tabs\nlonger cell" + std::string(8, ' ') + "c"},
      {"ab\t\ncd\tx", "ab" + std::string(8, ' ') + "\ncd" + std::string(8, ' ') + "x"},
      {"no tabs at all\n", "no tabs at all\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(AlignColumns(c.in), c.out) << c.in;
}

// ---- line prompt ----

Error AtLeastThreeBytes(std::string_view input) {
  // The size is in bytes, so "aä" passes with 3. An Error with text keeps the prompt open, while
  // the default one tests false and lets Enter finish.
  if (input.size() < 3) return Error("Suchbegriff muss mindestes 3 Zeichen haben");
  return {};
}

// Without colour codes this is icon, blank, label, colon, blank, text and cursor. For the label
// "URL" and no text that is 8 columns, the number the wrapping test builds on.
std::string PromptLine(bool accepted, const std::string& label, const std::string& shown) {
  const std::string icon = accepted ? Green("v") : Red("x");
  return Bold(icon) + " " + Bold(label) + Bold(":") + " " + shown + kCursor;
}

TEST(LineView, ShowsValidityAfterEveryKeyAndTheMessageOnlyAfterARejectedEnter) {
  // The fields are label, validator, mask character and default text. An empty validator accepts
  // everything, and a mask of 0 shows the input as typed.
  LineView view(LinePrompt{"Suche ", AtLeastThreeBytes, 0, ""});
  EXPECT_EQ(view.Frame(), PromptLine(false, "Suche ", ""));
  EXPECT_EQ(Feed(view, "ab\r"), Outcome::Continue);
  EXPECT_EQ(view.Frame(), PromptLine(false, "Suche ", "ab") + "\n" + Red(">>") + " " +
                              Red("Suchbegriff muss mindestes 3 Zeichen haben"));
  EXPECT_EQ(Feed(view, "\x7f"), Outcome::Continue);  // any key hides the message
  EXPECT_EQ(view.Frame(), PromptLine(false, "Suche ", "a"));
  EXPECT_EQ(Feed(view, "ä"), Outcome::Continue);  // one letter and an umlaut: 3 bytes
  EXPECT_EQ(view.Frame(), PromptLine(true, "Suche ", "aä"));
  EXPECT_EQ(Feed(view, "\r"), Outcome::Done);
  EXPECT_EQ(view.Input(), "aä");
  // The line that stays on screen has neither icon nor cursor, and just the label and colon are
  // faint.
  EXPECT_EQ(view.Result(), Faint("Suche ") + Faint(":") + " aä");
}

TEST(LineView, EditsAndEndsAsTyped) {
  // An empty frame means that it isn't compared. Backspace works on characters, so "aä€" loses 3
  // bytes and then 2, while the mask works on bytes, so "äb" shows three stars. The literal "\x7f"
  // is split from "1" because a hex escape takes in all hex digits that follow.
  const struct {
    const char* name;
    LinePrompt prompt;
    std::string keys;
    Outcome outcome;
    std::string input, frame;
  } cases[] = {
      {"backspace removes a whole character",
       {"L", {}, 0, ""},
       "aä€\x7f\x7f",
       Outcome::Continue,
       "a",
       PromptLine(true, "L", "a")},
      {"backspace on empty input",
       {"L", {}, 0, ""},
       "\x7f\x08",
       Outcome::Continue,
       "",
       PromptLine(true, "L", "")},
      {"mask shows one character per byte",
       {"P", {}, '*', ""},
       "äb",
       Outcome::Continue,
       "äb",
       PromptLine(true, "P", "***")},
      {"default text is editable",
       {"Port", {}, 0, "1500"},
       "\x7f"
       "1",
       Outcome::Continue,
       "1501",
       PromptLine(true, "Port", "1501")},
      {"arrows change nothing",
       {"L", {}, 0, ""},
       "x\x1b[D\x1b[A",
       Outcome::Continue,
       "x",
       PromptLine(true, "L", "x")},
      {"Ctrl+C", {"L", {}, 0, ""}, "ab\x03", Outcome::Interrupted, "ab", ""},
      {"Ctrl+D on input is ignored",
       {"L", {}, 0, ""},
       "ab\x04",
       Outcome::Continue,
       "ab",
       PromptLine(true, "L", "ab")},
      {"Ctrl+D on an empty line", {"L", {}, 0, ""}, "\x04", Outcome::EndOfInput, "", ""},
  };
  for (const auto& c : cases) {
    // Each row needs a new view, as input and state stay in it between keys.
    LineView view(c.prompt);
    EXPECT_EQ(Feed(view, c.keys), c.outcome) << c.name;
    EXPECT_EQ(view.Input(), c.input) << c.name;
    if (!c.frame.empty()) {
      EXPECT_EQ(view.Frame(), c.frame) << c.name;
    }
  }
}

TEST(LineView, MaskedResultHidesTheInput) {
  LineView view(LinePrompt{"Passwort", {}, '*', ""});
  EXPECT_EQ(Feed(view, "geheim\r"), Outcome::Done);
  // The result line stays on screen after the prompt, so it has to be masked as well, one star for
  // each of the 6 bytes.
  EXPECT_EQ(view.Result(), Faint("Passwort") + Faint(":") + " ******");
}

TEST(ConfirmView, ShowsTheChoicesAndAcceptsAnyAnswer) {
  LineView view = LineView::Confirmation("Anpassen?");
  // A confirmation shows a blue question mark instead of the validity icon, and no colon after the
  // label. The "[y/N]" is a hint and limits nothing: "no" is accepted below as typed.
  EXPECT_EQ(view.Frame(), Bold(Colorize(34, "?")) + " " + Bold("Anpassen?") + " " + Faint("[y/N]") +
                              " " + kCursor);
  EXPECT_EQ(Feed(view, "no\r"), Outcome::Done);
  EXPECT_EQ(view.Input(), "no");
}

// Runs a prompt in-process with the key bytes as input; returns what it printed.
template <typename F>
std::string RunWithKeys(const std::string& keys, F run) {
  std::istringstream in(keys);
  std::ostringstream out, err;
  // Prompts reach their streams through the current console, which this object replaces until it
  // goes out of scope. It is declared after the streams so that it is destroyed before them.
  console::ScopedConsole scoped(in, out, err);
  run();
  EXPECT_EQ(err.str(), "");
  return out.str();
}

TEST(LinePromptRun, RedrawsInPlaceAndLeavesTheFaintLine) {
  std::pair<std::string, Error> result;
  // Five keys give five frames and one final line: empty, "a", "ab", "ab" with the message after
  // the rejected Enter, "abc", and then the result. The accepted Enter draws no frame of its own.
  const std::string out = RunWithKeys("ab\rc\r", [&] {
    result = prompt::Run(LinePrompt{"Suche ", AtLeastThreeBytes, 0, ""});
  });
  EXPECT_EQ(result.first, "abc");
  EXPECT_FALSE(result.second);
  // Back to column 0, then erase to the end of the screen. That is enough for a frame of one row;
  // the frame with the message has two, so one step up comes before it below.
  const std::string redraw = "\r\x1b[J";
  EXPECT_EQ(out, kHide + PromptLine(false, "Suche ", "") + redraw +
                     PromptLine(false, "Suche ", "a") + redraw + PromptLine(false, "Suche ", "ab") +
                     redraw + PromptLine(false, "Suche ", "ab") + "\n" + Red(">>") + " " +
                     Red("Suchbegriff muss mindestes 3 Zeichen haben") + "\x1b[1A" + redraw +
                     PromptLine(true, "Suche ", "abc") + redraw + Faint("Suche ") + Faint(":") +
                     " abc\n" + kShow);
}

// On a terminal 12 columns wide, after "Fehler: " (8 columns) on the same line: each redraw
// goes up the rows the wrapped frame took and back to column 8, so the text before it stays.
TEST(LinePromptRun, RedrawsWrappedFramesFromTheColumnTheyStartedIn) {
  std::istringstream in("abcdefghi\r");
  std::ostringstream out, err;
  console::ScopedConsole scoped(in, out, err);
  scoped.SetColumns(12);
  // The text goes out through the console, and the redraws below have to return to column 8, where
  // it ends.
  console::Current().Out() << "Fehler: ";
  const auto result = prompt::Run(LinePrompt{"URL", {}, 0, ""});
  EXPECT_EQ(result.first, "abcdefghi");
  // The frame "v URL: " + input + cursor is 8 columns plus the input: it takes two rows up to
  // 8 typed characters (16 columns fill the second row exactly) and three rows with 9.
  const std::string inputs[] = {"",      "a",      "ab",      "abc",      "abcd",
                                "abcde", "abcdef", "abcdefg", "abcdefgh", "abcdefghi"};
  // Entry i is the number of rows between the start and the end of frame i. The start column 8,
  // the 8 fixed columns and i characters make 16 + i: with i = 8 that is 24, which just fills two
  // rows of 12, and with i = 9 it is 25, which needs a third.
  const int rows_up[] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 2};
  std::string expected = "Fehler: " + kHide;
  for (std::size_t i = 0; i < std::size(inputs); ++i) {
    // The move belongs to the frame being erased, hence i - 1. The carriage return goes to column
    // 0 and "8C" steps right over "Fehler: ", so the erase leaves that text alone.
    if (i > 0) expected += "\x1b[" + std::to_string(rows_up[i - 1]) + "A\r\x1b[8C\x1b[J";
    expected += PromptLine(true, "URL", inputs[i]);
  }
  // The last frame took three rows, so the final line also starts with two steps up.
  expected += "\x1b[2A\r\x1b[8C\x1b[J" + Faint("URL") + Faint(":") + " abcdefghi\n" + kShow;
  EXPECT_EQ(out.str(), expected);
}

TEST(LinePromptRun, FailuresEraseThePromptAndReturnTheReason) {
  // The third row has no Ctrl+D key: the stream just ends after "ab". That gives "^D" even with
  // text typed, whereas the key itself is ignored on a line that isn't empty.
  const struct {
    std::string keys, error;
  } cases[] = {{"ab\x03", "^C"}, {"\x04", "^D"}, {"ab", "^D"}};
  for (const auto& c : cases) {
    std::pair<std::string, Error> result;
    const std::string out = RunWithKeys(c.keys, [&] {
      result = prompt::Run(LinePrompt{"L", {}, 0, ""});
    });
    // Text typed before the failure is not handed back.
    EXPECT_EQ(result.first, "");
    EXPECT_EQ(result.second.Text(), c.error);
    // After a failure the prompt is erased and no line feed follows, so the next output starts
    // where the prompt stood.
    EXPECT_TRUE(out.ends_with("\r\x1b[J" + kShow)) << testing::PrintToString(out);
  }
}

TEST(ConfirmRun, ReturnsTheTypedAnswer) {
  // The answer comes back as typed, with its case. Enter alone gives "" and no error, so the
  // caller has to treat the empty answer as the default.
  const struct {
    std::string keys, answer;
  } cases[] = {{"y\r", "y"}, {"Y\r", "Y"}, {"\r", ""}, {"yes\r", "yes"}};
  for (const auto& c : cases) {
    std::pair<std::string, Error> result;
    RunWithKeys(c.keys, [&] { result = Confirm("Anpassen?"); });
    EXPECT_EQ(result.first, c.answer);
    EXPECT_FALSE(result.second);
  }
}

// ---- selection list ----

templates::Fields Entry(const std::string& name, const std::string& help = "") {
  // The keys are the names the templates use, as in {{ .Name }}. Without a help text the "Hilfe"
  // field is still there, but empty.
  return {{"Name", name}, {"Hilfe", help}};
}

// The order matters: the searcher and Chosen use positions in this list. "Artikel" occurs in
// entries 0, 1 and 3, which the search test relies on.
const std::vector<templates::Fields> kMainMenu = {
    Entry("Neuen Artikel hinzufügen", "Durchsucht den Artikelstamm."),
    Entry("Gewählte Artikel zeigen", "Zeigt Produkte an."),
    Entry("PROFFIX Dokument erstellen"),
    Entry("PROFFIX Artikel erstellen"),
    Entry("CSV schreiben (old-fashioned...)"),
    Entry("Einstellungen"),
    Entry("Beenden"),
};

// Lower case and no blanks, applied to both the term and the name, let "ProffixDok" match "PROFFIX
// Dokument erstellen".
std::string Squeeze(const std::string& s) {
  std::string out;
  for (char c : text::ToLower(s)) {
    if (c != ' ') out += c;
  }
  return out;
}

SelectList MainMenu() {
  SelectList list;
  list.label = "Menu";
  list.items = kMainMenu;
  // As many rows as entries, so this menu has no scroll marks.
  list.size = 7;
  list.templates.active = "{{ .Name | green }}";
  // The view puts two columns in front of each row and this template adds two blanks, so inactive
  // rows are indented by four and the active one by two.
  list.templates.inactive = "  {{ .Name | yellow }}";
  list.templates.selected = "{{ .Name | cyan }}";
  list.templates.details = "\n\nHilfe:\n{{ .Hilfe | white }}";
  list.templates.help = "Mit den Tasten j k l h wird navigiert und mit Taste / gesucht";
  // The index is the position in the full list, not among the rows now shown. An empty term is
  // found in every name, so it filters nothing out.
  list.searcher = [](std::string_view input, std::size_t index) {
    return Squeeze(kMainMenu[index].at("Name")).find(Squeeze(std::string(input))) !=
           std::string::npos;
  };
  return list;
}

TEST(ListView, DrawsHelpHeadingRowsAndDetails) {
  const SelectList list = MainMenu();
  ListView view(list);
  // The frames below mean something just when all templates have compiled.
  ASSERT_FALSE(view.TemplateError());
  // The order is help, heading, rows, details. Each row ends its own line, so the two line feeds
  // that open the details template leave two empty lines after the list.
  std::string expected = "Mit den Tasten j k l h wird navigiert und mit Taste / gesucht\n" +
                         Colorize(34, "?") + " Menu: \n" + "  " +
                         Green("Neuen Artikel hinzufügen") + "\n";
  for (std::size_t i = 1; i < kMainMenu.size(); ++i) {
    expected += "    " + Yellow(kMainMenu[i].at("Name")) + "\n";
  }
  expected += "\n\nHilfe:\n" + Colorize(37, "Durchsucht den Artikelstamm.") + "\n";
  EXPECT_EQ(view.Frame(), expected);
  EXPECT_EQ(Feed(view, "j"), Outcome::Continue);
  // The line feed and exactly two blanks before the name tell the active row from an inactive one,
  // which has four.
  EXPECT_NE(view.Frame().find("\n  " + Green("Gewählte Artikel zeigen") + "\n"), std::string::npos);
  EXPECT_TRUE(view.Frame().ends_with("Hilfe:\n" + Colorize(37, "Zeigt Produkte an.") + "\n"));
}

// The rows of a frame (after help and heading, up to the details), joined with "|".
std::string Rows(const std::string& frame, std::size_t rows) {
  // The first two lines are the help or search line and the heading, and they are dropped. If the
  // frame has fewer lines than asked for, the result is simply shorter and the comparison fails.
  std::istringstream lines(frame);
  std::string line, joined;
  std::getline(lines, line);
  std::getline(lines, line);
  for (std::size_t i = 0; i < rows && std::getline(lines, line); ++i) {
    joined += (i ? "|" : "") + line;
  }
  return joined;
}

TEST(ListView, ScrollsWithTheHighlightAndMarksHiddenRows) {
  SelectList list;
  for (int i = 0; i < 12; ++i) list.items.push_back(Entry(std::to_string(i)));
  list.templates.active = "[{{ .Name }}]";
  list.templates.inactive = "{{ .Name }}";
  list.templates.help = "help";
  // With 12 entries and 5 rows the last window starts at 7. The window moves just when the
  // highlight would leave it: five "j" shift it to 1-5, and two "k" then move the highlight alone.
  // A page key moves the window by 5 and highlights its first row: "l" starts at 5, "ll" would
  // start at 10 but stops at 7, and a third "l" jumps to the last entry. An arrow takes the place
  // of the first blank when rows are hidden on that side.
  const struct {
    std::string keys, rows;
  } cases[] = {
      {"", "  [0]|  1|  2|  3|↓ 4"},
      {"k\x1b[A", "  [0]|  1|  2|  3|↓ 4"},
      {"jjjj", "  0|  1|  2|  3|↓ [4]"},
      {"jjjjj", "↑ 1|  2|  3|  4|↓ [5]"},
      {"jjjjjkk", "↑ 1|  2|  [3]|  4|↓ 5"},
      {"\x1b[B\x1b[B\x1b[A", "  0|  [1]|  2|  3|↓ 4"},
      {"jjjjjjjjjjjjjjjj", "↑ 7|  8|  9|  10|  [11]"},
      {"l", "↑ [5]|  6|  7|  8|↓ 9"},
      {"ll", "↑ [7]|  8|  9|  10|  11"},
      {"lll", "↑ 7|  8|  9|  10|  [11]"},
      {"lllh", "↑ [2]|  3|  4|  5|↓ 6"},
      {"\x1b[C\x1b[C\x1b[D\x1b[D", "  [0]|  1|  2|  3|↓ 4"},
      {"jjh", "  [0]|  1|  2|  3|↓ 4"},
      {"/x", "  [0]|  1|  2|  3|↓ 4"},  // no searcher: "/" and letters do nothing
  };
  for (const auto& c : cases) {
    ListView view(list);
    Feed(view, c.keys);
    EXPECT_EQ(Rows(view.Frame(), 5), c.rows) << c.keys;
  }
}

TEST(ListView, SizeZeroShowsFiveRows) {
  SelectList list;
  for (int i = 0; i < 7; ++i) list.items.push_back(Entry(std::to_string(i)));
  list.templates.inactive = "{{ .Name }}";
  list.templates.active = "{{ .Name }}";
  list.size = 0;
  ListView view(list);
  // Six rows are asked for and five come back, which shows that the sixth entry isn't drawn and
  // that no details follow.
  EXPECT_EQ(Rows(view.Frame(), 6), "  0|  1|  2|  3|↓ 4");  // nothing after the rows
}

TEST(ListView, SearchModeFiltersAndTypesLettersInsteadOfNavigating) {
  const SelectList list = MainMenu();
  // In search mode the term replaces the help line, letters go into the term and the arrow keys
  // still move. The chosen value is the position in the full list: two steps down among the three
  // matches for "artikel" reach entry 3. A second "/" ends the search, drops the filter and puts
  // the highlight back on entry 0.
  const struct {
    std::string keys, first_line, rows;
    std::size_t chosen;
  } cases[] = {
      {"/artikel", "Search: artikel" + kCursor,
       "  " + Green("Neuen Artikel hinzufügen") + "|    " + Yellow("Gewählte Artikel zeigen") +
           "|    " + Yellow("PROFFIX Artikel erstellen"),
       0},
      {"/artikel\x1b[B\x1b[B", "Search: artikel" + kCursor,
       "    " + Yellow("Neuen Artikel hinzufügen") + "|    " + Yellow("Gewählte Artikel zeigen") +
           "|  " + Green("PROFFIX Artikel erstellen"),
       3},
      {"/ProffixDok", "Search: ProffixDok" + kCursor, "  " + Green("PROFFIX Dokument erstellen"),
       2},
      {"/jkhl", "Search: jkhl" + kCursor, "", 0},
      {"/zeigenx\x7f", "Search: zeigen" + kCursor, "  " + Green("Gewählte Artikel zeigen"), 1},
      {"jj/beenden/", "Mit den Tasten j k l h wird navigiert und mit Taste / gesucht",
       "  " + Green("Neuen Artikel hinzufügen"), 0},
  };
  for (const auto& c : cases) {
    ListView view(list);
    Feed(view, c.keys);
    const std::string frame = view.Frame();
    EXPECT_EQ(frame.substr(0, frame.find('\n')), c.first_line) << c.keys;
    // The rows are joined with "|", so their number is one more than the separators.
    const std::size_t count = std::count(c.rows.begin(), c.rows.end(), '|') + 1;
    // Without a match there are no rows to pick from, so the whole frame is compared and the
    // chosen index is left out.
    if (c.rows.empty()) {
      EXPECT_EQ(frame, c.first_line + "\n" + Colorize(34, "?") + " Menu: \n\nNo results\n");
    } else {
      EXPECT_EQ(Rows(frame, count), c.rows) << c.keys;
      EXPECT_EQ(view.Chosen(), c.chosen) << c.keys;
    }
  }
}

TEST(ListView, EnterDoesNothingWhileNoRowShows) {
  const SelectList list = MainMenu();
  ListView view(list);
  EXPECT_EQ(Feed(view, "/xyz\r\r"), Outcome::Continue);
  // Three backspaces empty the term while the search stays on. All entries match again and the
  // first is highlighted, so Enter now ends the prompt.
  EXPECT_EQ(Feed(view, "\x7f\x7f\x7f\r"), Outcome::Done);
  EXPECT_EQ(view.Chosen(), 0u);
}

TEST(ListView, AlignsTheDetailsOfTheHighlightedEntry) {
  SelectList list;
  list.label = "Produkte";
  list.items = {{{"Name", "ThinkPad"}, {"ArticleId", "A1"}}};
  list.templates.active = "-> {{ .Name | green | bold }}";
  list.templates.inactive = " {{ .Name | yellow }}";
  // The fields are filled in and the tabs then become blanks, by the same sums as in the
  // AlignColumns test: 8 + 8 after "Artikelnr:" and 13 + 8 after "Name:". The pipe runs from left
  // to right, so the active row is bold around green.
  list.templates.details = "\n\nDetails:\nArtikelnr:\t\t{{ .ArticleId }}\nName:\t\t{{ .Name }}";
  list.templates.help = "Mit j k l h navigieren oder mit / suchen";
  ListView view(list);
  EXPECT_EQ(view.Frame(), "Mit j k l h navigieren oder mit / suchen\n" + Colorize(34, "?") +
                              " Produkte: \n  -> " + Bold(Green("ThinkPad")) +
                              "\n\n\nDetails:\nArtikelnr:" + std::string(16, ' ') +
                              "A1\nName:" + std::string(21, ' ') + "ThinkPad\n");
}

TEST(ListView, DefaultHelpNamesTheSearchKeyOnlyWithASearcher) {
  SelectList list = MainMenu();
  // An empty help template makes the view write its own help line, which depends on whether a
  // searcher is set.
  list.templates.help.clear();
  const std::string with = ListView(list).Frame();
  list.searcher = nullptr;
  const std::string without = ListView(list).Frame();
  EXPECT_NE(with.substr(0, with.find('\n')).find("toggles search"), std::string::npos);
  EXPECT_EQ(without.substr(0, without.find('\n')).find("toggles search"), std::string::npos);
}

TEST(SelectListRun, RedrawsInPlaceAndLeavesTheSelectedLine) {
  SelectList list;
  list.label = "Wie?";
  list.items = {Entry("Import in Artikelstamm"), Entry("Als Freie Position")};
  list.size = 2;
  // The values go by position: after the first, empty one come active, inactive, selected, details
  // and help. A new field in between would shift them.
  list.templates = {
      "", "{{ .Name | green }}", "  {{ .Name | yellow }}", "{{ .Name | cyan }}", "", "Hilfe"};
  std::pair<std::size_t, Error> result;
  const std::string out = RunWithKeys("j\r", [&] { result = prompt::Run(list); });
  EXPECT_EQ(result.first, 1u);
  EXPECT_FALSE(result.second);
  const std::string head = "Hilfe\n" + Colorize(34, "?") + " Wie?: \n";
  const std::string first = head + "  " + Green("Import in Artikelstamm") + "\n    " +
                            Yellow("Als Freie Position") + "\n";
  const std::string second = head + "    " + Yellow("Import in Artikelstamm") + "\n  " +
                             Green("Als Freie Position") + "\n";
  // A list frame ends with a line feed, so the cursor waits on the row below it. Help, heading and
  // two entries make four rows, hence four steps up, where a one-row line prompt needs none.
  EXPECT_EQ(out, kHide + first + "\x1b[4A\r\x1b[J" + second + "\x1b[4A\r\x1b[J" +
                     Colorize(36, "Als Freie Position") + "\n" + kShow);
}

TEST(SelectListRun, CountsTheRowsOfAWrappedHelpLine) {
  SelectList list;
  list.label = "Wie?";
  list.items = {Entry("Import in Artikelstamm"), Entry("Als Freie Position")};
  list.size = 2;
  // From column 8 the line ends at column 54, which is more than one row of 30 but fits in two.
  // Counting line feeds alone would give four rows and leave the top one on screen.
  const std::string help = "Mit den Tasten j k l h gehen, mit Enter wählen";  // 46 columns
  list.templates = {"",  "{{ .Name | green }}", "  {{ .Name | yellow }}", "{{ .Name | cyan }}", "",
                    help};
  std::istringstream in("j\r");
  std::ostringstream out, err;
  console::ScopedConsole scoped(in, out, err);
  scoped.SetColumns(30);
  console::Current().Out() << "Fehler: ";
  const auto result = prompt::Run(list);
  EXPECT_EQ(result.first, 1u);
  const std::string head = help + "\n" + Colorize(34, "?") + " Wie?: \n";
  const std::string first = head + "  " + Green("Import in Artikelstamm") + "\n    " +
                            Yellow("Als Freie Position") + "\n";
  const std::string second = head + "    " + Yellow("Import in Artikelstamm") + "\n  " +
                             Green("Als Freie Position") + "\n";
  // The help line takes two rows: five rows up, then back to column 8.
  EXPECT_EQ(out.str(), "Fehler: " + kHide + first + "\x1b[5A\r\x1b[8C\x1b[J" + second +
                           "\x1b[5A\r\x1b[8C\x1b[J" + Colorize(36, "Als Freie Position") + "\n" +
                           kShow);
}

TEST(SelectListRun, FailuresReturnTheReasonAndBadTemplatesAnError) {
  // In the last row Enter does nothing, as no entry matches "xyz", so the prompt runs on into the
  // end of the input and reports "^D".
  const struct {
    std::string keys, error;
  } cases[] = {{"j\x03", "^C"}, {"\x04", "^D"}, {"", "^D"}, {"/xyz\r", "^D"}};
  for (const auto& c : cases) {
    std::pair<std::size_t, Error> result;
    const std::string out = RunWithKeys(c.keys, [&] { result = prompt::Run(MainMenu()); });
    EXPECT_EQ(result.second.Text(), c.error) << c.keys;
    EXPECT_TRUE(out.ends_with("\r\x1b[J" + kShow)) << c.keys;
  }
  SelectList broken = MainMenu();
  broken.templates.active = "{{ .Name | green";
  std::pair<std::size_t, Error> result;
  // The template has no closing braces. That is found before the first byte is written, so not
  // even the cursor is hidden.
  EXPECT_EQ(RunWithKeys("\r", [&] { result = prompt::Run(broken); }), "");
  EXPECT_TRUE(result.second);
}

}  // namespace
}  // namespace orvandel::prompt
