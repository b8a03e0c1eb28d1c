// Reading and writing "config-alltron.json" in the working directory.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/json_depth.h"
#include "configurator/file.h"
#include "configurator/store.h"
#include "files/atomic_file.h"

namespace orvandel::configurator {

Error setConfig() { return ReadConfigFile(std::string(kConfigFileName)); }

Error ReadConfigFile(const std::string& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) {
    store::ClearFileLayer();
    return Errorf("open {}: no such file or directory", path);
  }
  if (!std::filesystem::is_regular_file(status)) {
    store::ClearFileLayer();
    return Errorf("read {}: not a file", path);
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  if (!in || !(content << in.rdbuf())) {
    // An empty file reads as no characters at all; it is no JSON either.
    store::ClearFileLayer();
    return Errorf("read {}: cannot be read or is empty", path);
  }
  // A file nested deeper than any real configuration would overflow the stack in the
  // store's recursive merges.
  if (json::NestingDepth(content.str()) > json::kMaxReadDepth) {
    store::ClearFileLayer();
    return Errorf("read {}: nested deeper than {} levels", path, json::kMaxReadDepth);
  }
  try {
    nlohmann::json parsed = nlohmann::json::parse(content.str());
    if (!parsed.is_object()) {
      store::ClearFileLayer();
      return Errorf("read {}: not a JSON object", path);
    }
    store::LoadFileLayer(parsed);
  } catch (const nlohmann::json::exception& e) {
    store::ClearFileLayer();
    return Errorf("read {}: {}", path, e.what());
  }
  return Error();
}

void WriteConfig() {
  const std::string path(kConfigFileName);
  const std::string content = store::Render(store::ForWriting());
  // Every start writes the file, and with a complete configuration that is the same bytes
  // again: leaving the file as it is spares the flushes to disk, which take longer than all
  // the rest of the start-up.
  {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream current;
    if (in && (current << in.rdbuf()) && current.str() == content) return;
  }
  // A failure is not reported: the values stay in force for this run, and the old file
  // stays as it was.
  (void)atomic_file::Replace(path, content, 0644);
}

}  // namespace orvandel::configurator
