// Files we own are replaced whole: a temporary file beside the target is written, flushed to
// disk and renamed over it, so the path always holds either the old or the new content.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace orvandel::atomic_file {

/// Replaces the file at path with data. A new file gets create_mode (less the umask; POSIX
/// only); an existing file keeps its mode; a symbolic link is followed and its target
/// replaced. An existing file that may not be written is left alone and reported. On any
/// error the old file is untouched and no temporary file remains.
Error Replace(const std::string& path, std::string_view data, unsigned create_mode = 0644);

}  // namespace orvandel::atomic_file
