// Base64 in the standard alphabet with padding, without a library, so that the layers that
// need it (the protected secrets) build on every system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvandel::base64 {

/// Encodes the bytes with the standard alphabet and "=" padding.
std::string Encode(std::string_view bytes);

/// Decodes a padded text; nothing when it holds other characters, wrong padding or unused
/// bits that are not zero (so each byte sequence has exactly one accepted text).
std::optional<std::string> Decode(std::string_view text);

}  // namespace orvandel::base64
