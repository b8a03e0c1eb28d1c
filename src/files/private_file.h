// Files only their owner may read (the publisher's signing key).
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace orvandel::private_file {

/// Creates a new file readable and writable by its owner alone (mode 0600 on POSIX, an
/// owner-only access list on Windows) and writes the bytes. Refuses when the path exists.
Error CreateNew(const std::string& path, std::string_view bytes);

}  // namespace orvandel::private_file
