// Reading JSON from outside (a peer's answer, a file edited by hand): the nesting depth is
// checked before the text reaches the reader, because the reader's values are trees that
// are copied, merged and compared recursively, and a deep enough text overflows the stack.
#pragma once

#include <cstddef>
#include <string_view>

namespace orvandel::json {

/// Deepest nesting of arrays and objects accepted from outside; the program's own files
/// and the peers' answers stay below ten.
inline constexpr std::size_t kMaxReadDepth = 512;

/// The deepest nesting of arrays and objects in the text; brackets inside strings do not
/// count. Any text is measured, valid JSON or not.
std::size_t NestingDepth(std::string_view text);

}  // namespace orvandel::json
