// The version rule over any texts an update server might send: normalising and comparing
// never crash, and the comparison is an order (reflexive, antisymmetric, transitive).
#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <regex>
#include <string>

#include "fuzz_support.h"
#include "platform/version.h"

using namespace orvandel;

namespace {

// The dotted form as a regular expression, the oracle for short texts (a backtracking
// matcher recurses per character, so it is no use for long ones).
std::string NormalizeByRegex(const std::string& text) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string a = input.ConsumeRandomLengthString(64);
  const std::string b = input.ConsumeRandomLengthString(64);
  const std::string c = input.ConsumeRemainingBytesAsString();

  const std::string normal = version::Normalize(c);
  if (c.size() <= 256)
    fuzz::Check(normal == NormalizeByRegex(c), "the dotted form as the rule reads it");
  fuzz::Check(version::Normalize(normal) == normal, "normalising twice changes nothing");
  (void)version::Split(c);

  fuzz::Check(version::Compare(c, c) == 0, "a version equals itself");
  const int ab = version::Compare(a, b);
  const int bc = version::Compare(b, c);
  const int ac = version::Compare(a, c);
  fuzz::Check(ab == -version::Compare(b, a), "swapping the sides flips the result");
  fuzz::Check(version::Greater(a, b) == (ab > 0), "Greater is Compare > 0");
  if (ab <= 0 && bc <= 0) fuzz::Check(ac <= 0, "order is transitive");
  if (ab >= 0 && bc >= 0) fuzz::Check(ac >= 0, "order is transitive");
  return 0;
}
