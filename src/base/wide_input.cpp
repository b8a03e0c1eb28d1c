/*
 * Refills the get area from the source, converting UTF-16 to UTF-8 in bytes_; high_ carries an
 * unfinished pair over to the next chunk or call.
 */
#include "base/wide_input.h"

#include <utility>

#include "base/utf8.h"

namespace orvandel::console {

namespace {
bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
}  // namespace

Utf16InputBuffer::Utf16InputBuffer(Source source) : source_(std::move(source)) {}

Utf16InputBuffer::int_type Utf16InputBuffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  bytes_.clear();
  std::u16string chunk;
  // A chunk may yield no bytes, being empty or just a first half, so the source is asked again.
  while (bytes_.empty()) {
    chunk.clear();
    if (!source_(chunk)) {
      // Not remembered: at a console the user may go on typing after an end of input.
      if (high_ != 0) utf8::Append(bytes_, utf8::kReplacement);
      high_ = 0;
      break;
    }
    for (char16_t c : chunk) {
      if (high_ != 0) {
        const char16_t high = std::exchange(high_, 0);
        if (IsLow(c)) {
          // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          utf8::Append(bytes_, 0x10000 + ((char32_t(high) - 0xD800) << 10) + (c - 0xDC00));
          continue;
        }
        utf8::Append(bytes_, utf8::kReplacement);
      }
      if (IsHigh(c)) {
        high_ = c;
      } else {
        utf8::Append(bytes_, IsLow(c) ? utf8::kReplacement : char32_t(c));
      }
    }
  }
  if (bytes_.empty()) return traits_type::eof();
  // The get area points into bytes_, which must stay unchanged until it has been read.
  setg(bytes_.data(), bytes_.data(), bytes_.data() + bytes_.size());
  return traits_type::to_int_type(*gptr());
}

}  // namespace orvandel::console
