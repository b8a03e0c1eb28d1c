// Writing a whole CSV file so that a failure never leaves a half-written file in place of
// an earlier good one: the records go through the durable writer of files/.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"

namespace orvandel::csvexport {

/// What went wrong while writing a file: the log message ("Cannot create file" or
/// "Cannot write to file") and the error; an absent error means the file was written.
struct FileResult {
  std::string message;
  Error error;
};

/// Writes the records (quoted as csv.h says) to path with the durable writer; a symbolic link
/// at path is replaced, not followed. On failure an existing file at path is left as it was.
FileResult WriteRecordsFile(const std::filesystem::path& path,
                            const std::vector<std::vector<std::string>>& records);

}  // namespace orvandel::csvexport
