// Writing a whole CSV file so that a failure never leaves a half-written file in place of
// an earlier good one: the records go to a temporary file beside the target, which then
// replaces the target in one rename.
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

/// Writes the records (quoted as csv.h says) through a 4096-byte buffer to a temporary file
/// beside path, syncs it to the disk and renames it over path. On failure the temporary file is removed and an
/// existing file at path is left as it was.
FileResult WriteRecordsFile(const std::filesystem::path& path,
                            const std::vector<std::vector<std::string>>& records);

}  // namespace orvandel::csvexport
