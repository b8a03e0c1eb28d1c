// Key input: one portable byte-to-key parser (tested with a table of byte sequences) and a
// reader per OS (keys_posix.cpp: raw terminal mode or a plain stream; keys_windows.cpp:
// the console API) that feeds it.
#pragma once

#include <istream>
#include <string>

namespace orvandel::keys {

enum class Kind { Char, Enter, Backspace, Up, Down, Left, Right, Interrupt, EndOfInput, Other };

/// One key press; text holds the UTF-8 bytes of a typed character (and "\x04" for an
/// EndOfInput that came from Ctrl+D rather than from the stream's end).
struct Key {
  Kind kind = Kind::Other;
  std::string text;
};

/// Reads the next key from a byte stream: arrows as ESC [ A..D (and ESC O A..D), Enter as
/// CR or LF (CRLF once), Backspace as 0x7F or 0x08, Ctrl+C (0x03) as Interrupt, Ctrl+D
/// (0x04) and the stream's end as EndOfInput (a line prompt ignores Ctrl+D while it holds
/// input), multi-byte UTF-8 characters whole, other control bytes and unknown escape
/// sequences as Other. Esc alone (nothing follows within a short wait) is Other with the
/// text "\x1b".
Key ReadKey(std::istream& in);

/// True when another byte of input arrives within timeout_ms (or is there already). On a
/// stream that is not the console's terminal it is true: the next read decides.
bool InputWithin(std::istream& in, int timeout_ms);

/// Switches the console's terminal to raw key input for its lifetime (no echo, no line
/// buffering, Ctrl+C delivered as a key) and restores it afterwards; does nothing when
/// input is not a terminal.
class RawMode {
 public:
  RawMode();
  ~RawMode();
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;

 private:
  bool active_ = false;
};

/// The system layer under RawMode (keys_posix.cpp, keys_windows.cpp); RawMode itself counts
/// the nesting and calls it for the outermost one only.
namespace os {
/// How many RawModes are open.
int& RawDepth();
/// Raw mode on for the outermost RawMode, with the console's restore hook set; false when the
/// console refused, with everything left as it was.
bool EnterRaw();
/// The console's mode as EnterRaw found it, the restore hook removed.
void LeaveRaw();
}  // namespace os

}  // namespace orvandel::keys
