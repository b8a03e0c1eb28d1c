// The dotted version form written as a regular expression: the oracle the plain scan in
// version::Normalize is checked against (by the version fuzz target and the hostile-input
// tests). Only for short texts: the backtracking matcher recurses once per character.
#pragma once

#include <cctype>
#include <regex>
#include <string>

namespace orvandel::oracle {

inline std::string NormalizeByRegex(const std::string& text) {
  static const std::regex re(
      R"(^v?(\d{1,3})(?:\.(\d+))?(?:\.(\d+))?(?:\.(\d+))?[._-]?)"
      R"((?:(stable|beta|b|rc|alpha|a|patch|pl|p)(?:[.-]?(\d+))?)?([.-]?dev)?$)",
      std::regex::ECMAScript | std::regex::icase);
  std::smatch m;
  if (!std::regex_match(text, m, re)) return text;
  std::string out = m[1].str();
  for (int i = 2; i <= 4; ++i) out += "." + (m[i].matched ? m[i].str() : std::string("0"));
  if (m[5].matched) {
    std::string word;
    for (char ch : m[5].str())
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (word == "a") word = "alpha";
    if (word == "b") word = "beta";
    if (word == "p" || word == "pl") word = "patch";
    if (word == "rc") word = "RC";
    if (word == "stable") return out;
    out += "-" + word + (m[6].matched ? m[6].str() : std::string());
  }
  if (m[7].matched) out += "-dev";
  return out;
}

}  // namespace orvandel::oracle
