// The file versions the crash-safety test writes and checks: every version is a shell
// script that prints its generation, padded so that writing it takes a while, and ends in a
// line that tells a complete file from a cut one.
#pragma once

#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "base/csv.h"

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

/// The records of the CSV export file of generation g: the header and rows that need quotes.
inline std::vector<std::vector<std::string>> CsvRecords(long g) {
  std::vector<std::vector<std::string>> records = {{"Generation", "Bezeichnung", "Preis"}};
  for (int row = 0; row < 600; ++row) {
    records.push_back({"G" + std::to_string(g), "Zeile " + std::to_string(row) + ", \"Test\"",
                       std::to_string(g) + ".50"});
  }
  return records;
}

/// The bytes of the CSV export file of generation g.
inline std::string CsvText(long g) {
  std::string out;
  for (const auto& record : CsvRecords(g)) csv::AppendRecord(out, record);
  return out;
}

/// The generation of a complete CSV export file; -1 for anything else.
inline long CsvGeneration(std::string_view content) {
  const auto at = content.find("\nG");
  if (at == std::string_view::npos) return -1;
  long g = -1;
  const auto [end, ec] =
      std::from_chars(content.data() + at + 2, content.data() + content.size(), g);
  if (ec != std::errc() || g < 0) return -1;
  return content == CsvText(g) ? g : -1;
}

}  // namespace orvandel::crash
