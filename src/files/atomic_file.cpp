/*
 * Forwards to Write with default options except create_mode, and returns only its error.
 */
#include "files/atomic_file.h"

namespace orvandel::atomic_file {

Error Replace(const std::string& path, std::string_view data, unsigned create_mode) {
  Options options;
  options.create_mode = create_mode;
  return Write(path, data, options).error;
}

}  // namespace orvandel::atomic_file
