// Character properties for the mingw-w64 build of the platform layer under Wine, which has no
// build of utf8proc to link: the Windows API's own character tables stand in for it there.
// The programs themselves (Linux, and Windows with vcpkg) take them from utf8proc.
#include <windows.h>

#include <string>

#include "base/unicode.h"

namespace orvandel::unicode {

namespace {

std::wstring Utf16(char32_t rune) {
  if (rune < 0x10000) return std::wstring(1, static_cast<wchar_t>(rune));
  const char32_t v = rune - 0x10000;
  return {static_cast<wchar_t>(0xD800 + (v >> 10)), static_cast<wchar_t>(0xDC00 + (v & 0x3FF))};
}

char32_t Rune(const std::wstring& text) {
  if (text.size() == 1) return static_cast<char32_t>(text[0]);
  if (text.size() == 2 && text[0] >= 0xD800 && text[0] < 0xDC00) {
    return 0x10000 + ((static_cast<char32_t>(text[0]) - 0xD800) << 10) +
           (static_cast<char32_t>(text[1]) - 0xDC00);
  }
  return 0;
}

char32_t Map(char32_t rune, DWORD flags) {
  if (rune > 0x10FFFF || (rune >= 0xD800 && rune < 0xE000)) return rune;
  const std::wstring in = Utf16(rune);
  wchar_t out[4] = {};
  // Linguistic casing covers the title-case letters and the dotless i, which the invariant
  // table leaves alone; a locale without special rules for i.
  const int n = LCMapStringEx(L"en-US", flags | LCMAP_LINGUISTIC_CASING, in.c_str(),
                              static_cast<int>(in.size()), out, 4, nullptr, nullptr, 0);
  const char32_t mapped = n > 0 ? Rune(std::wstring(out, static_cast<std::size_t>(n))) : 0;
  return mapped != 0 ? mapped : rune;
}

}  // namespace

std::size_t Width(char32_t rune) {
  if (rune < 0x20 || (rune >= 0x7F && rune < 0xA0)) return 0;
  if (rune > 0x10FFFF || (rune >= 0xD800 && rune < 0xE000)) return 1;
  const std::wstring in = Utf16(rune);
  WORD types[2] = {};
  if (!GetStringTypeW(CT_CTYPE3, in.c_str(), static_cast<int>(in.size()), types)) return 1;
  if (types[0] & C3_NONSPACING) return 0;
  if (types[0] & (C3_FULLWIDTH | C3_IDEOGRAPH)) return 2;
  return 1;
}

char32_t ToUpper(char32_t rune) { return rune == 0xDF ? rune : Map(rune, LCMAP_UPPERCASE); }

char32_t ToLower(char32_t rune) { return Map(rune, LCMAP_LOWERCASE); }

}  // namespace orvandel::unicode
