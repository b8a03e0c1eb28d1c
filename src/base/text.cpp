/*
 * Renders numbers and UTF-8 text for display and compares text without regard to case. Several
 * routines share one pattern: decode a character, decide, then advance by the byte count returned.
 * A replacement character with a count of 1 marks an undecodable byte, while a real U+FFFD takes
 * three bytes; escaping and case mapping rely on that difference. The functions keep no state, and
 * the trimmed view still points into the caller's text.
 */
#include "base/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/unicode.h"
#include "base/utf8.h"

namespace orvandel::text {

namespace {
constexpr std::string_view kReset = "\x1b[0m";

// The output may differ in length from the input, since a mapped character can encode to another
// number of bytes; the reserved size is only a first guess.
template <typename F>
std::string MapRunes(std::string_view s, F f) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t r;
    const std::size_t n = utf8::Decode(s, i, r);
    if (r == utf8::kReplacement && n == 1) {
      out += s[i];  // keep invalid bytes as they are
    } else {
      utf8::Append(out, f(r));
    }
    i += n;
  }
  return out;
}
}  // namespace

std::string Colorize(int code, std::string_view text) {
  std::string out = "\x1b[" + std::to_string(code) + "m";
  out += text;
  // Text that already ends in a reset, such as a nested Colorize result, keeps just that one.
  if (!text.ends_with(kReset)) out += kReset;
  return out;
}

std::string TagX() { return Colorize(kRed, "X\t"); }
std::string TagOK() { return Colorize(kGreen, "OK\t"); }
std::string TagLogin() { return Colorize(kGreen, "LOGIN\t"); }
std::string TagLogout() { return Colorize(kYellow, "LOGOUT\t"); }
std::string TagInfo() { return Colorize(kYellow, "INFO\t"); }
std::string TagWarning() { return Colorize(kYellow, "WARNUNG\t"); }
std::string TagProgress() { return Colorize(kYellow, "...\t"); }

// The scientific pass picks the form: 0.00001 gives "1e-05", exponent -5, and is returned rebuilt
// from its parts; 2.5 gives "2.5e+00", exponent 0, and is converted again as fixed. NaN and
// infinity leave first, as they have no exponent to parse.
std::string FormatFloatV(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[64];
  // Shortest round-trip digits in scientific form tell the exponent.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  const auto epos = sci.find('e');
  const int exp = std::stoi(sci.substr(epos + 1));
  if (exp < -4 || exp >= 21) {
    std::string mant = sci.substr(0, epos);
    std::string e = sci.substr(epos + 1);  // like "+21" or "-05"
    char sign = e[0];
    std::string digits = e.substr(1);
    while (digits.size() > 2 && digits[0] == '0') digits.erase(0, 1);
    if (digits.size() < 2) digits.insert(0, "0");
    return mant + "e" + sign + digits;
  }
  // Exponents from -4 to 20 keep the fixed form well within buf.
  res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    char32_t r;
    const std::size_t n = utf8::Decode(s, i, r);
    // The source byte is printed, not the replacement character, so FF appears as \xff and stays
    // recognisable.
    if (r == utf8::kReplacement && n == 1) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(s[i]));
      out += buf;
      i += n;
      continue;
    }
    switch (r) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        if (r < 0x20 || r == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(r));
          out += buf;
        } else if ((r >= 0x80 && r < 0xA0) || r == 0x2028 || r == 0x2029 || r == 0xFEFF) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(r));
          out += buf;
        } else {
          out.append(s.substr(i, n));
        }
    }
    i += n;
  }
  out += '"';
  return out;
}

std::string ToUpper(std::string_view s) { return MapRunes(s, unicode::ToUpper); }
std::string ToLower(std::string_view s) { return MapRunes(s, unicode::ToLower); }

namespace {
char AsciiLowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Removing the byte ' ' cannot damage a multi-byte character, whose bytes are all 0x80 or above.
std::string LowerWithoutBlanks(std::string_view s) {
  std::string lower = ToLower(s);
  std::erase(lower, ' ');
  return lower;
}
}  // namespace

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiLowerChar(c);
  return out;
}

// The size test comes first because this std::equal form reads as many characters of b as a has.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiLowerChar(x) == AsciiLowerChar(y);
         });
}

// A part that is empty or only blanks is found in every text.
bool ContainsIgnoringCaseAndBlanks(std::string_view text, std::string_view part) {
  return LowerWithoutBlanks(text).find(LowerWithoutBlanks(part)) != std::string::npos;
}

// For "Zürich" and a limit of 2, s[2] is the second byte of ü, so the cut moves back to 1; with a
// limit of 3 it stays at 3.
std::size_t Utf8CutPoint(std::string_view s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) return s.size();
  std::size_t cut = max_bytes;
  // Step back over continuation bytes to the start of the character that straddles the cut.
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

bool IsUnicodeSpace(char32_t c) {
  switch (c) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view TrimSpace(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    char32_t r;
    const std::size_t n = utf8::Decode(s, start, r);
    if (!IsUnicodeSpace(r)) break;
    start += n;
  }
  std::size_t end = s.size();
  while (end > start) {
    // Find the start of the last character.
    std::size_t b = end - 1;
    while (b > start && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80) --b;
    char32_t r;
    const std::size_t n = utf8::Decode(s, b, r);
    // The decoded character must finish exactly at end; stray continuation bytes fail this and
    // stop the trimming.
    if (b + n != end || !IsUnicodeSpace(r)) break;
    end = b;
  }
  return s.substr(start, end - start);
}

std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const auto& part : parts) {
    // Comparing addresses, not contents, still puts a separator before a later part that equals
    // the first.
    if (&part != &parts.front()) out += separator;
    out += part;
  }
  return out;
}

}  // namespace orvandel::text
