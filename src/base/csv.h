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

/// True when a spreadsheet would run the field as a formula: it begins with "=", "+", "-",
/// "@", a tab or a carriage return.
bool RunsAsFormula(std::string_view field);
/// Appends one record as AppendRecord does, with every field a spreadsheet would run as a
/// formula written so that it reads as text: a single quote in front, inside double quotes.
/// A field of a column marked in values (a column of numbers) that is a plain number with
/// its sign ("-5", "+1.5") stays a value and is written as it is.
void AppendRecordAsText(std::string& out, const std::vector<std::string>& fields,
                        const std::vector<bool>& values);

}  // namespace orvandel::csv
