// The standard log line: local date and time "YYYY/MM/DD HH:MM:SS", a blank, the text.
#pragma once

#include <ctime>
#include <ostream>
#include <string>
#include <string_view>

namespace orvandel::log {

/// The time stamp prefix "YYYY/MM/DD HH:MM:SS " of the given local time.
std::string Stamp(std::time_t when);
/// Writes one log line (stamp, text, line feed unless the text ends with one) to out.
void Line(std::ostream& out, std::string_view text);
/// Writes one log line to the current console's error stream.
void Line(std::string_view text);

}  // namespace orvandel::log
