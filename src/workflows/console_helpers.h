// The small console toolbox every workflow uses: the banner, clearing the screen and
// waiting for Enter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvandel::workflows {

/// The banner rows: "Orvandel" in the FIGlet font "standard", trailing blanks removed.
std::vector<std::string> BannerRows();
/// Prints the banner, three empty lines, the maker notice (the line under the banner this
/// executable was built with) and two empty lines.
void Intro(std::string_view maker_notice);
/// Waits delay_ns nanoseconds, then clears the console; a failure to clear is ignored.
void CleanConsole(std::int64_t delay_ns);
/// Prints "Zurück mit Enter..." and waits for a line of input (end of input ends the wait).
void Backblock();

}  // namespace orvandel::workflows
