// Terminal bytes into key presses: every call consumes input until the stream's end, typed
// characters are whole UTF-8 characters, and nothing loops forever.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "base/utf8.h"
#include "fuzz_support.h"
#include "term/keys.h"

using namespace orvandel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  // Each key takes at least one byte, so size + 1 calls reach the stream's end.
  for (std::size_t calls = 0;; ++calls) {
    fuzz::Check(calls <= size + 1, "each key consumes input");
    const keys::Key key = keys::ReadKey(in);
    if (key.kind == keys::Kind::Char) {
      fuzz::Check(!key.text.empty() && utf8::IsValid(key.text), "typed text is valid UTF-8");
      char32_t rune = 0;
      fuzz::Check(utf8::Decode(key.text, 0, rune) == key.text.size(), "one character per key");
    }
    if (key.kind == keys::Kind::EndOfInput && key.text.empty()) break;
  }
  return 0;
}
