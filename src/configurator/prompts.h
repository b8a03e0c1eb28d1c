// The prompts of the connection entries: each asks for one entry and gives it as it is stored
// (upper case or digest where the entry says so), or "" when the user left the prompt.
#pragma once

#include <string>
#include <string_view>

namespace orvandel::configurator {

/// SHA-256 of the UTF-8 bytes as 64 lower-case hexadecimal digits.
std::string CreateSHA256Hash(std::string_view text);

std::string CreatePxUrl();
std::string CreatePxPort();
std::string CreatePxDatabase();
std::string CreatePxUser();
std::string CreatePxPassword();
std::string CreatePxRestApiPassword();
std::string CreateAlltronUser();
std::string CreateAlltronPassword();

/// The yellow line that an ERP address with http:// sends the password unencrypted; empty
/// for any other address.
std::string PlainHttpWarning(std::string_view url);

}  // namespace orvandel::configurator
