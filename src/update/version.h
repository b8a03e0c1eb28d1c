// Version texts as the update server and the build give them ("1.2.0", "v1.3", "1.4.0-beta2",
// or whatever a server sends in their place) and their order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvandel::version {

/// The normal form of a dotted version text: four numeric parts, then "-" and the stability
/// word with its number unless stable ("1.2b3" -> "1.2.0.0-beta3"), then "-dev" when the text
/// ends in dev. Texts of any other form (branch names, dates, text with a line break) are
/// returned as they are.
std::string Normalize(std::string_view text);

/// The parts a (normalised) text is compared by: "_", "-", "+" count as full stops, every run
/// of characters that are neither digits nor full stops stands as a part of its own, and runs
/// of full stops count as one.
std::vector<std::string> Split(std::string_view text);

/// -1, 0 or 1 as a is older than, the same as or newer than b, after normalising both.
int Compare(std::string_view a, std::string_view b);

/// True when a is a newer version than b.
bool Greater(std::string_view a, std::string_view b);

}  // namespace orvandel::version
