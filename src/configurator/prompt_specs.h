// The eight connection prompts as data (label, validator, mask) and the asking step that the
// Create* operations and the assistants share. Only the configurator's own sources and its
// tests include this header.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "term/prompt.h"

namespace orvandel::configurator::prompts {

/// The example address shown when the URL is rejected.
inline constexpr std::string_view kExampleUrl = "https://proffix.example.ch";

/// Scheme http or https, "://", lower-case host labels joined by single "-" or ".", a top-level
/// part of 2 to 5 letters; no port, path or upper case.
Error ValidateUrl(std::string_view input);
/// A signed decimal integer that fits in 64 bits.
Error ValidatePort(std::string_view input);

prompt::LinePrompt PxUrl();
prompt::LinePrompt PxPort();
prompt::LinePrompt PxDatabase();
prompt::LinePrompt PxUser();
prompt::LinePrompt PxPassword();
prompt::LinePrompt PxRestApiPassword();
prompt::LinePrompt AlltronUser();
prompt::LinePrompt AlltronPassword();

/// The asking steps behind the Create* operations: the value (upper case or digest where the
/// prompt says so) after printing the confirmation, or nothing after printing
/// "Prompt failed " with the reason and a line end ("Prompt failed ^C\n") when the user left
/// the prompt.
std::optional<std::string> AskPxUrl();
std::optional<std::string> AskPxPort();
std::optional<std::string> AskPxDatabase();
std::optional<std::string> AskPxUser();
std::optional<std::string> AskPxPassword();
std::optional<std::string> AskPxRestApiPassword();
std::optional<std::string> AskAlltronUser();
std::optional<std::string> AskAlltronPassword();

}  // namespace orvandel::configurator::prompts
