// Digests on libsodium: SHA-256 in the lower-case hexadecimal form the ERP expects for its
// passwords.
#pragma once

#include <string>
#include <string_view>

namespace orvandel::crypto {

/// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);

}  // namespace orvandel::crypto
