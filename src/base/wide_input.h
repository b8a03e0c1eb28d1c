// Typed text from the Windows console is read as UTF-16 (ReadConsoleW): the byte-wise read
// with the UTF-8 input code page drops non-ASCII characters on many Windows versions. This
// stream buffer hands the text on as the UTF-8 bytes the key parser and line reads expect.
// It is portable, so the conversion is tested on every system; console_windows.cpp wires it
// to the console.
#pragma once

#include <functional>
#include <streambuf>
#include <string>

namespace orvandel::console {

/// Reads UTF-16 chunks from a source and yields their UTF-8 bytes. A surrogate pair split
/// across two chunks is joined; a lone surrogate becomes U+FFFD. The source fills the chunk
/// and returns false at the end of input (asked again on the next read, as a console may
/// deliver more after an end of input).
class Utf16InputBuffer : public std::streambuf {
 public:
  using Source = std::function<bool(std::u16string& chunk)>;
  explicit Utf16InputBuffer(Source source);

 protected:
  int_type underflow() override;

 private:
  Source source_;
  std::string bytes_;
  char16_t high_ = 0;  // the first half of a pair whose second half is still to come
};

}  // namespace orvandel::console
