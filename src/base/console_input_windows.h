// Windows only: how console key events become the text the key parser reads. Declared here
// so that the tests can feed key events without a console.
#pragma once

#include <windows.h>

#include <string>

namespace orvandel::console::detail {

/// The text a console key event stands for: a typed character as it is (repeated by the
/// repeat count), the arrows as ESC [ A..D, a character composed with Alt and the number
/// pad when Alt is released; key releases and keys without text give nothing.
std::u16string KeyEventText(const KEY_EVENT_RECORD& key);

}  // namespace orvandel::console::detail
