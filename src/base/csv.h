// CSV records as spreadsheet programs read them: comma-separated, records ended by a line
// feed, fields quoted only where needed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvandel::csv {

/// True when a field must be written in double quotes: it is not empty and holds a comma,
/// a double quote, CR or LF, or begins with Unicode white space, or is exactly "\.".
bool NeedsQuotes(std::string_view field);
/// Appends one record (fields joined by commas, quoted where needed, quotes doubled) and
/// a line feed to out.
void AppendRecord(std::string& out, const std::vector<std::string>& fields);

}  // namespace orvandel::csv
