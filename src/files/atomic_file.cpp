#include "files/atomic_file.h"

namespace orvandel::atomic_file {

Outcome Write(const std::string& path, std::string_view data, const Options& options) {
  Growing file(path, options);
  if (file.started().error || file.started().existed) return file.started();
  file.Append(data);
  return file.Commit();
}

Error Replace(const std::string& path, std::string_view data, unsigned create_mode) {
  Options options;
  options.create_mode = create_mode;
  return Write(path, data, options).error;
}

}  // namespace orvandel::atomic_file
