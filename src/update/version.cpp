#include "update/version.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "base/text.h"

namespace orvandel::version {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithFolded(std::string_view text, std::size_t at, std::string_view word) {
  return text::EqualsIgnoringAsciiCase(text.substr(at, word.size()), word);
}

// The pieces of a text of the dotted form.
struct Dotted {
  std::string_view parts[4];  // the numbers; parts 1 to 3 empty when missing
  std::string_view word;      // the stability word as written; empty when none
  std::string_view number;    // its number; empty when none
  bool dev = false;
};

// Reads the dotted form: an optional "v", one to three digits, up to three ".digits" groups,
// an optional "." "_" or "-", the stability word with an optional "." or "-" and digits, and a
// trailing dev with an optional "." or "-" before it; nothing else, not even a line break.
// Letter case does not matter. A plain scan rather than a regular expression: the text comes
// from the update server, and a backtracking matcher recurses once per character of it.
std::optional<Dotted> MatchDotted(std::string_view s) {
  Dotted d;
  std::size_t i = 0;
  auto digits = [&](std::size_t from) {
    std::size_t end = from;
    while (end < s.size() && IsDigit(s[end])) ++end;
    return end;
  };
  if (i < s.size() && Lower(s[i]) == 'v') ++i;
  std::size_t end = digits(i);
  if (end == i || end - i > 3) return std::nullopt;
  d.parts[0] = s.substr(i, end - i);
  i = end;
  for (int part = 1; part <= 3; ++part) {
    if (i + 1 >= s.size() || s[i] != '.' || !IsDigit(s[i + 1])) break;
    end = digits(i + 1);
    d.parts[part] = s.substr(i + 1, end - i - 1);
    i = end;
  }
  if (i < s.size() && (s[i] == '.' || s[i] == '_' || s[i] == '-')) ++i;
  // Longer words come first, so "beta" is never read as "b" followed by "eta".
  static constexpr std::string_view kWords[] = {"stable", "beta",  "b",  "rc", "alpha",
                                                "a",      "patch", "pl", "p"};
  for (const std::string_view word : kWords) {
    if (!StartsWithFolded(s, i, word)) continue;
    d.word = s.substr(i, word.size());
    i += word.size();
    const std::size_t at = i < s.size() && (s[i] == '.' || s[i] == '-') ? i + 1 : i;
    end = digits(at);
    if (end > at) {
      d.number = s.substr(at, end - at);
      i = end;
    }
    break;
  }
  const std::size_t at = i < s.size() && (s[i] == '.' || s[i] == '-') ? i + 1 : i;
  if (StartsWithFolded(s, at, "dev")) {
    d.dev = true;
    i = at + 3;
  }
  if (i != s.size()) return std::nullopt;
  return d;
}

std::string StabilityWord(std::string word) {
  word = text::ToLower(word);
  if (word == "a") return "alpha";
  if (word == "b") return "beta";
  if (word == "p" || word == "pl") return "patch";
  if (word == "rc") return "RC";
  return word;
}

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
  const std::optional<Dotted> d = MatchDotted(text);
  if (!d) return std::string(text);
  std::string out(d->parts[0]);
  for (int i = 1; i <= 3; ++i)
    out += "." + (d->parts[i].empty() ? std::string("0") : std::string(d->parts[i]));
  if (!d->word.empty()) {
    const std::string word = StabilityWord(std::string(d->word));
    if (word == "stable") return out;
    out += "-" + word + std::string(d->number);
  }
  if (d->dev) out += "-dev";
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
