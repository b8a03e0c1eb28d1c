// The portable half of key input: bytes as a terminal (or the Windows console in
// virtual-terminal mode, or a pipe) delivers them, turned into key presses.
#include <ios>
#include <string>
#include <utility>

#include "base/console.h"
#include "base/utf8.h"
#include "term/keys.h"

namespace orvandel::keys {

namespace {

constexpr int kEsc = 0x1B;
// A terminal sends an escape sequence in one piece; a byte that takes longer than this after
// ESC was typed on its own.
constexpr int kEscapeWaitMs = 50;

// Per-stream memory of "the last key was a CR": a following LF belongs to the same Enter
// (CRLF from pipes and Windows files). Remembering it instead of peeking ahead keeps a
// terminal, which sends CR alone, from blocking until the next key.
int CarriageReturnSlot() {
  static const int slot = std::ios_base::xalloc();
  return slot;
}

Key Make(Kind kind, std::string text = {}) { return Key{kind, std::move(text)}; }

// Number of continuation bytes a UTF-8 lead byte announces; -1 for a byte that cannot
// start a character.
int ContinuationCount(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 1;
  if (lead >= 0xE0 && lead <= 0xEF) return 2;
  if (lead >= 0xF0 && lead <= 0xF4) return 3;
  return -1;
}

// The final byte of an arrow sequence (the same after ESC "O" and after ESC "["); anything
// else is a key we do not know.
Key ArrowOrOther(int final_byte) {
  switch (final_byte) {
    case 'A':
      return Make(Kind::Up);
    case 'B':
      return Make(Kind::Down);
    case 'C':
      return Make(Kind::Right);
    case 'D':
      return Make(Kind::Left);
    default:
      return Make(Kind::Other);
  }
}

// ESC has been read. Control sequences are ESC "[" parameters intermediates final and
// ESC "O" final; anything we do not know is swallowed whole so that its bytes never show
// up as typed text.
Key ReadEscape(std::istream& in) {
  if (!InputWithin(in, kEscapeWaitMs)) return Make(Kind::Other, "\x1b");  // the Esc key
  const int intro = in.get();
  if (intro == std::char_traits<char>::eof()) return Make(Kind::EndOfInput);
  if (intro == 'O') return ArrowOrOther(in.get());
  if (intro != '[') return Make(Kind::Other);  // Alt+key: ESC and the key, both swallowed
  int c = in.get();
  while (c >= 0x20 && c <= 0x3F) c = in.get();  // parameters (0x30-0x3F), intermediates
  return ArrowOrOther(c);  // anything else includes a sequence cut off by the stream's end
}

}  // namespace

RawMode::RawMode() {
  if (!console::Current().Interactive()) return;
  if (os::RawDepth() == 0 && !os::EnterRaw()) return;
  ++os::RawDepth();
  active_ = true;
}

RawMode::~RawMode() {
  if (!active_) return;
  if (os::RawDepth() == 1) os::LeaveRaw();
  --os::RawDepth();
}

Key ReadKey(std::istream& in) {
  const int slot = CarriageReturnSlot();
  for (;;) {
    const int c = in.get();
    const bool after_cr = in.iword(slot) != 0;
    in.iword(slot) = 0;
    if (c == std::char_traits<char>::eof()) return Make(Kind::EndOfInput);
    if (c == '\n' && after_cr) continue;  // the LF of a CRLF
    switch (c) {
      case '\r':
        in.iword(slot) = 1;
        return Make(Kind::Enter);
      case '\n':
        return Make(Kind::Enter);
      case 0x7F:
      case 0x08:
        return Make(Kind::Backspace);
      case 0x03:
        return Make(Kind::Interrupt);
      // Text "\x04" tells Ctrl+D from the stream's end: a line prompt ignores Ctrl+D while
      // it holds input, as terminals do.
      case 0x04:
        return Make(Kind::EndOfInput, "\x04");
      case kEsc:
        return ReadEscape(in);
      default:
        break;
    }
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20) return Make(Kind::Other);
    if (byte < 0x80) return Make(Kind::Char, std::string(1, static_cast<char>(byte)));
    const int more = ContinuationCount(byte);
    if (more < 0) return Make(Kind::Other);
    std::string text(1, static_cast<char>(byte));
    for (int i = 0; i < more; ++i) {
      const int next = in.peek();
      if (next == std::char_traits<char>::eof() || (next & 0xC0) != 0x80) {
        return Make(Kind::Other);  // a broken character is not typed text
      }
      text += static_cast<char>(in.get());
    }
    // Overlong forms, surrogates and code points beyond U+10FFFF are no characters either.
    if (!utf8::IsValid(text)) return Make(Kind::Other);
    return Make(Kind::Char, std::move(text));
  }
}

}  // namespace orvandel::keys
