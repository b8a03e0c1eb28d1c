#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <streambuf>
#include <string>
#include <string_view>

#include "base/console.h"
#include "base/console_input_windows.h"
#include "base/wide_input.h"

namespace orvandel::console {

namespace detail {

std::u16string KeyEventText(const KEY_EVENT_RECORD& key) {
  const auto ch = static_cast<char16_t>(key.uChar.UnicodeChar);
  // Alt held while digits are typed on the number pad composes a character, delivered
  // with the release of Alt.
  if (!key.bKeyDown) return key.wVirtualKeyCode == VK_MENU && ch != 0 ? std::u16string(1, ch) : u"";
  const std::size_t repeat = key.wRepeatCount > 0 ? key.wRepeatCount : 1;
  std::u16string one;
  switch (key.wVirtualKeyCode) {
    case VK_UP:
      one = u"\x1b[A";
      break;
    case VK_DOWN:
      one = u"\x1b[B";
      break;
    case VK_RIGHT:
      one = u"\x1b[C";
      break;
    case VK_LEFT:
      one = u"\x1b[D";
      break;
    default:
      if (ch == 0) return u"";  // Shift, Ctrl, function keys and the like
      one.assign(1, ch);
  }
  std::u16string text;
  for (std::size_t i = 0; i < repeat; ++i) text += one;
  return text;
}

}  // namespace detail

namespace {

// What the user types, through the console API as UTF-16. Line mode (the console edits and
// echoes the line): ReadConsoleW, where a line that starts with Ctrl+Z ends the input as in
// the C runtime's own read. Raw key input: the key events, turned into the byte sequences a
// terminal sends, which works on every console, with or without virtual-terminal input.
bool ReadConsoleChunk(std::u16string& chunk) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(in, &mode)) return false;
  if (mode & ENABLE_LINE_INPUT) {
    wchar_t buffer[512];
    DWORD n = 0;
    if (!ReadConsoleW(in, buffer, static_cast<DWORD>(std::size(buffer)), &n, nullptr) || n == 0 ||
        buffer[0] == 0x1A) {
      return false;
    }
    chunk.assign(reinterpret_cast<const char16_t*>(buffer), n);
    return true;
  }
  INPUT_RECORD records[64];
  DWORD n = 0;
  if (!ReadConsoleInputW(in, records, static_cast<DWORD>(std::size(records)), &n) || n == 0) {
    return false;
  }
  for (DWORD i = 0; i < n; ++i) {
    if (records[i].EventType == KEY_EVENT) chunk += detail::KeyEventText(records[i].Event.KeyEvent);
  }
  return true;  // an empty chunk (only mouse or focus events) makes the reader wait again
}

// Standard output and error on a console, handed to the console a line at a time, and what
// is pending whenever the stream is flushed (before each read of the keyboard, through the
// tie of std::cin, and by the progress bar). The C runtime gives an unbuffered console
// stream to the console byte by byte, and the console then takes the bytes of one umlaut,
// or of one colour sequence, as separate characters. A tab becomes the spaces to the next
// column of eight, counted here: a console that counts the colour sequences as columns
// (Wine's) would put the text behind a coloured tag elsewhere.
class ConsoleLineBuffer : public std::streambuf {
 public:
  explicit ConsoleLineBuffer(HANDLE console) : console_(console) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) {
      return sync() == 0 ? traits_type::not_eof(c) : traits_type::eof();
    }
    const char ch = traits_type::to_char_type(c);
    Put(ch);
    if (ch == '\n' && !Write()) return traits_type::eof();
    return c;
  }

  std::streamsize xsputn(const char* s, std::streamsize n) override {
    const std::string_view text(s, static_cast<std::size_t>(n));
    for (const char ch : text) Put(ch);
    if (text.find('\n') != std::string_view::npos && !Write()) return 0;
    return n;
  }

  int sync() override { return Write() ? 0 : -1; }

 private:
  void Put(char ch) {
    const auto byte = static_cast<unsigned char>(ch);
    if (escape_ == Escape::kStart) {
      escape_ = ch == '[' ? Escape::kSequence : Escape::kNone;
    } else if (escape_ == Escape::kSequence) {
      if (byte >= 0x40 && byte <= 0x7E) escape_ = Escape::kNone;  // the final byte
    } else if (ch == '\x1b') {
      escape_ = Escape::kStart;
    } else if (ch == '\n' || ch == '\r') {
      column_ = 0;
    } else if (ch == '\t') {
      const std::size_t spaces = 8 - column_ % 8;
      pending_.append(spaces, ' ');
      column_ += spaces;
      return;
    } else if ((byte & 0xC0) != 0x80) {
      ++column_;  // one column per character: UTF-8 continuation bytes add none
    }
    pending_.push_back(ch);
  }

  bool Write() {
    std::size_t at = 0;
    bool ok = true;
    while (ok && at < pending_.size()) {
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(pending_.size() - at, 1 << 20));
      DWORD written = 0;
      ok = WriteFile(console_, pending_.data() + at, chunk, &written, nullptr) && written > 0;
      at += written;
    }
    pending_.clear();
    return ok;
  }

  enum class Escape { kNone, kStart, kSequence };
  HANDLE console_;
  std::string pending_;
  std::size_t column_ = 0;
  Escape escape_ = Escape::kNone;
};

// Puts the line buffer between the stream and a console; a redirected stream keeps the C
// runtime's file output.
void BufferLines(std::ostream& stream, DWORD handle_id) {
  HANDLE handle = GetStdHandle(handle_id);
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return;
  stream.flush();
  stream.rdbuf(new ConsoleLineBuffer(handle));  // lives as long as the program
}

// Colour sequences need virtual-terminal processing (0x0004) added to the output mode;
// UTF-8 code pages make umlauts show and be typed correctly. Failures are ignored.
void UseUtf8AndColours() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  GetConsoleMode(out, &mode);
  SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
}

}  // namespace

void Prepare() {
  UseUtf8AndColours();
  BufferLines(std::cout, STD_OUTPUT_HANDLE);
  BufferLines(std::cerr, STD_ERROR_HANDLE);
  // Typed text through the console's UTF-16 read; a redirected input keeps its bytes.
  DWORD input_mode = 0;
  if (GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &input_mode)) {
    static Utf16InputBuffer typed(ReadConsoleChunk);
    std::cin.rdbuf(&typed);
  }
}

void Clear() {
  Current().Out().flush();
  // "cmd /c cls" with our standard output; an error (no cmd) is ignored.
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  wchar_t command[] = L"cmd /c cls";
  if (CreateProcessW(nullptr, command, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  }
  // The console is shared: a cmd that changed its code page or output mode (Wine's does)
  // would leave umlauts and colours broken.
  UseUtf8AndColours();
}

std::size_t TerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? static_cast<std::size_t>(columns) : 0;
}

bool IsTerminal(int fd) {
  // _isatty is true for any character device, the NUL device included; only a console
  // has a console mode.
  const intptr_t handle = _get_osfhandle(fd);
  DWORD mode = 0;
  return handle != -1 && GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode) != 0;
}

}  // namespace orvandel::console
