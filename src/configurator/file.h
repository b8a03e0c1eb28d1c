// The configuration file: one JSON file "config-alltron.json" in the working directory, read
// into the store at start-up and written whole at once (temporary file, then rename).
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace orvandel::configurator {

/// Name of the configuration file in the working directory.
inline constexpr std::string_view kConfigFileName = "config-alltron.json";
/// Where a configuration file that could not be read is kept (the newest one).
inline constexpr std::string_view kConfigBackupName = "config-alltron.json.bak";

/// Reads the file into the store; the error when it is missing, unreadable or not JSON.
Error setConfig();
/// setConfig with the file at path; reads only, never creates or writes the file.
Error ReadConfigFile(const std::string& path);
/// Writes the whole store to the file; a failure is not reported.
void WriteConfig();
/// Fills missing document and article defaults, then writes the file.
void ConfigDefault();

}  // namespace orvandel::configurator
