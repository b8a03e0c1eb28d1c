// The file versions the crash-safety test writes and checks: every version is a shell
// script that prints its generation, padded so that writing it takes a while, and ends in a
// line that tells a complete file from a cut one.
#pragma once

#include <charconv>
#include <string>
#include <string_view>

namespace orvandel::crash {

/// The complete version of generation g.
inline std::string Version(long g) {
  const std::string number = std::to_string(g);
  std::string out = "#!/bin/sh\necho GEN " + number + "\nexit 0\n";
  const std::string filler = "# " + number + " " + std::string(60, 'x') + "\n";
  while (out.size() < 64 * 1024) out += filler;
  return out + "# END " + number + "\n";
}

/// The generation of a complete version; -1 for anything else (cut, mixed, empty).
inline long Generation(std::string_view content) {
  constexpr std::string_view kHead = "#!/bin/sh\necho GEN ";
  if (!content.starts_with(kHead)) return -1;
  long g = -1;
  const char* begin = content.data() + kHead.size();
  const auto [end, ec] = std::from_chars(begin, content.data() + content.size(), g);
  if (ec != std::errc() || g < 0) return -1;
  return content == Version(g) ? g : -1;
}

/// A configuration value of generation g: the letter and the number ("U12").
inline std::string ConfigValue(char letter, long g) { return letter + std::to_string(g); }

/// The generation of a configuration value; -1 when it is none.
inline long ConfigGeneration(std::string_view value) {
  if (value.size() < 2) return -1;
  long g = -1;
  const auto [end, ec] = std::from_chars(value.data() + 1, value.data() + value.size(), g);
  return ec == std::errc() && end == value.data() + value.size() ? g : -1;
}

}  // namespace orvandel::crash
