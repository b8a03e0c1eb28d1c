// The CSV export: the selection's articles read in full from the shop, mapped as for the
// ERP, and written as one row each into "export-alltron-artikel.csv" in the working folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "alltron/alltron.h"
#include "base/error.h"
#include "proffix/records.h"
#include "searchsuggestion/searchsuggestion.h"

namespace orvandel::csvexport {

/// Name of the export file in the working folder.
inline constexpr std::string_view kFileName = "export-alltron-artikel.csv";

/// The header record: the eleven column names.
std::vector<std::string> Header();
/// The eleven fields of one mapped ERP article.
std::vector<std::string> Record(const proffix::Artikel& article);
/// Which of the eleven columns hold numbers (the prices, the weight, the tax code); the
/// others are texts. A text cell a spreadsheet would run as a formula is written as text.
std::vector<bool> ValueColumns();
/// The record with each cell of the page's numbers (the prices, the weight) that holds no
/// plain decimal left empty, and the names of those columns.
struct ValueRecord {
  std::vector<std::string> fields;
  std::vector<std::string> emptied;
};
ValueRecord RecordOfValues(const proffix::Artikel& article);

/// When the error is present, writes the log line (message immediately followed by the
/// error's text) and returns true; the caller then goes back to the menu.
bool checkError(std::string_view message, const Error& error);

/// Reads the selection's article pages from the shop at shop_base_url, maps them and writes
/// the export file at path (an earlier file is replaced only once the new one is whole);
/// prints the green count line on success.
void WriteCsv(const std::vector<searchsuggestion::SearchSuggestionAlltron>& list,
              std::string_view shop_base_url,
              const std::filesystem::path& path = std::filesystem::path(kFileName));

}  // namespace orvandel::csvexport
