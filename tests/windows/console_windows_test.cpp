#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/console_input_windows.h"
#include "base/wide_input.h"
#include "term/keys.h"

namespace orvandel {
namespace {

KEY_EVENT_RECORD KeyDown(WORD virtual_key, wchar_t ch, WORD repeat = 1) {
  KEY_EVENT_RECORD key{};
  key.bKeyDown = TRUE;
  key.wRepeatCount = repeat;
  key.wVirtualKeyCode = virtual_key;
  key.uChar.UnicodeChar = ch;
  return key;
}

KEY_EVENT_RECORD KeyUp(WORD virtual_key, wchar_t ch) {
  KEY_EVENT_RECORD key = KeyDown(virtual_key, ch);
  key.bKeyDown = FALSE;
  return key;
}

struct Expected {
  keys::Kind kind;
  std::string text;
};

// Key events as the console delivers them, through the console input read, into the parser.
TEST(ConsoleKeyEvents, ReachTheKeyParserAsTerminalBytes) {
  const std::vector<KEY_EVENT_RECORD> events = {
      KeyDown(VK_SHIFT, 0),      KeyDown('A', L'\u00c4'),   KeyUp('A', L'\u00c4'),
      KeyDown(VK_UP, 0),         KeyDown(VK_DOWN, 0),       KeyDown(VK_LEFT, 0),
      KeyDown(VK_RIGHT, 0),      KeyDown('X', L'x', 2),     KeyDown(VK_BACK, 0x08),
      KeyDown('C', 0x03),        KeyDown(VK_RETURN, L'\r'), KeyDown(VK_F1, 0),
      KeyUp(VK_MENU, L'\u00fc'), KeyDown(0, 0xD83D),        KeyDown(0, 0xDE00),
      KeyDown('D', 0x04),
  };
  std::size_t next = 0;
  console::Utf16InputBuffer buffer([&](std::u16string& chunk) {
    if (next == events.size()) return false;
    chunk = console::detail::KeyEventText(events[next++]);
    return true;
  });
  std::istream in(&buffer);
  const Expected expected[] = {
      {keys::Kind::Char, "Ä"},          {keys::Kind::Up, ""},
      {keys::Kind::Down, ""},           {keys::Kind::Left, ""},
      {keys::Kind::Right, ""},          {keys::Kind::Char, "x"},
      {keys::Kind::Char, "x"},          {keys::Kind::Backspace, ""},
      {keys::Kind::Interrupt, ""},      {keys::Kind::Enter, ""},
      {keys::Kind::Char, "ü"},          {keys::Kind::Char, "\xF0\x9F\x98\x80"},
      {keys::Kind::EndOfInput, "\x04"}, {keys::Kind::EndOfInput, ""},
  };
  for (const auto& e : expected) {
    const keys::Key key = keys::ReadKey(in);
    EXPECT_EQ(key.kind, e.kind) << e.text;
    EXPECT_EQ(key.text, e.text);
  }
}

// Needs a console (the test run under a pseudo-terminal gives one): keys written into the
// console's input come back through the prepared standard input, in raw mode and line mode.
TEST(ConsoleKeyEvents, TypedKeysComeThroughTheRealConsole) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  // Under Wine this runs inside a pseudo-terminal (script), natively in ctest's console.
  ASSERT_TRUE(GetConsoleMode(input, &mode)) << "no console attached";
  // The console's usual line mode (Wine's pseudo-terminal console starts without it).
  SetConsoleMode(input, ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
  console::Prepare();
  auto write = [input](const std::vector<KEY_EVENT_RECORD>& keys) {
    std::vector<INPUT_RECORD> records(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      records[i].EventType = KEY_EVENT;
      records[i].Event.KeyEvent = keys[i];
    }
    DWORD written = 0;
    ASSERT_TRUE(
        WriteConsoleInputW(input, records.data(), static_cast<DWORD>(records.size()), &written));
  };
  std::istream& in = console::Current().In();
  {
    keys::RawMode raw;
    write({KeyDown(0, L'\u00e4'), KeyDown(VK_UP, 0), KeyDown(VK_RETURN, L'\r')});
    EXPECT_EQ(keys::ReadKey(in).text, "ä");
    EXPECT_EQ(keys::ReadKey(in).kind, keys::Kind::Up);
    EXPECT_EQ(keys::ReadKey(in).kind, keys::Kind::Enter);
  }
  write({KeyDown('A', L'a'), KeyDown(0, L'\u00fc'), KeyDown(VK_RETURN, L'\r')});
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "aü\r");
  SetConsoleMode(input, mode);
}

TEST(ConsoleOnWindows, PreparingAndClearingWithoutAConsoleDoNothingHarmful) {
  FreeConsole();  // as when started with redirected streams or from a service
  std::istringstream in;
  std::ostringstream out, err;
  console::ScopedConsole scoped(in, out, err);
  console::Prepare();
  out << "vorher";
  console::Clear();  // runs "cmd /c cls" or fails quietly, and comes back
  console::Clear();
  EXPECT_EQ(out.str(), "vorher");
  EXPECT_FALSE(console::IsTerminal(0));
  EXPECT_FALSE(console::IsTerminal(1));
}

}  // namespace
}  // namespace orvandel
