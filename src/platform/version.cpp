#include "platform/version.h"

#include <algorithm>
#include <cstdint>
#include <regex>

#include "platform/text.h"

namespace orvandel::version {

namespace {

// An optional "v", one to three digits, up to three ".digits" groups, then the stability
// suffix (separator, word, separator and number) and a trailing dev; nothing else, not even
// a line break. Letter case does not matter.
const std::regex& DottedForm() {
  static const std::regex re(
      R"(^v?(\d{1,3})(?:\.(\d+))?(?:\.(\d+))?(?:\.(\d+))?[._-]?)"
      R"((?:(stable|beta|b|rc|alpha|a|patch|pl|p)(?:[.-]?(\d+))?)?([.-]?dev)?$)",
      std::regex::ECMAScript | std::regex::icase);
  return re;
}

std::string StabilityWord(std::string word) {
  word = text::ToLower(word);
  if (word == "a") return "alpha";
  if (word == "b") return "beta";
  if (word == "p" || word == "pl") return "patch";
  if (word == "rc") return "RC";
  return word;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsNumber(std::string_view part) {
  return !part.empty() && std::all_of(part.begin(), part.end(), IsDigit);
}

// Value of a part that is not a number. "patch" is what normalising makes of p and pl, so it
// ranks with them after the release; otherwise a patch release would count as older.
int WordValue(std::string_view word) {
  struct Entry {
    std::string_view word;
    int value;
  };
  static constexpr Entry kWords[] = {
      {"dev", -6}, {"alpha", -5}, {"a", -5}, {"beta", -4}, {"b", -4},    {"RC", -3},
      {"rc", -3},  {"#", -2},     {"p", 1},  {"pl", 1},    {"patch", 1},
  };
  for (const auto& e : kWords) {
    if (e.word == word) return e.value;
  }
  return -7;
}

// Compares two parts by value: empty 0, decimal numbers by their (arbitrarily long) value,
// words by the table.
int ComparePart(std::string_view a, std::string_view b) {
  const bool a_num = IsNumber(a);
  const bool b_num = IsNumber(b);
  if (a_num && b_num) {
    while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
    while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  // One side at most is a number here; a long one saturates, since words are small values.
  auto value = [](std::string_view part, bool number) -> std::int64_t {
    if (part.empty()) return 0;
    if (!number) return WordValue(part);
    std::int64_t v = 0;
    for (const char c : part) {
      if (v > (INT64_MAX - 9) / 10) return INT64_MAX;
      v = v * 10 + (c - '0');
    }
    return v;
  };
  const std::int64_t va = value(a, a_num);
  const std::int64_t vb = value(b, b_num);
  return va < vb ? -1 : (va > vb ? 1 : 0);
}

}  // namespace

std::string Normalize(std::string_view text) {
  std::match_results<std::string_view::const_iterator> m;
  if (!std::regex_match(text.begin(), text.end(), m, DottedForm())) return std::string(text);
  std::string out = m[1].str();
  for (int i = 2; i <= 4; ++i) out += "." + (m[i].matched ? m[i].str() : std::string("0"));
  if (m[5].matched) {
    const std::string word = StabilityWord(m[5].str());
    if (word == "stable") return out;
    out += "-" + word + (m[6].matched ? m[6].str() : std::string());
  }
  if (m[7].matched) out += "-dev";
  return out;
}

std::vector<std::string> Split(std::string_view text) {
  std::string spaced;
  spaced.reserve(text.size() + 8);
  // Runs of full stops count as one, so a stop is only added after something else.
  auto stop = [&spaced] {
    if (spaced.empty() || spaced.back() != '.') spaced += '.';
  };
  bool in_word = false;
  for (char c : text) {
    if (c == '_' || c == '-' || c == '+') c = '.';
    const bool word_char = c != '.' && !IsDigit(c);
    if (word_char != in_word) stop();
    in_word = word_char;
    if (c == '.') {
      stop();
    } else {
      spaced += c;
    }
  }
  if (in_word) stop();

  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = spaced.find('.', start);
    parts.push_back(spaced.substr(start, dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts;
}

int Compare(std::string_view a, std::string_view b) {
  const std::vector<std::string> pa = Split(Normalize(a));
  const std::vector<std::string> pb = Split(Normalize(b));
  const std::size_t n = std::max(pa.size(), pb.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view x = i < pa.size() ? std::string_view(pa[i]) : std::string_view();
    const std::string_view y = i < pb.size() ? std::string_view(pb[i]) : std::string_view();
    if (const int c = ComparePart(x, y); c != 0) return c;
  }
  return 0;
}

bool Greater(std::string_view a, std::string_view b) { return Compare(a, b) > 0; }

}  // namespace orvandel::version
