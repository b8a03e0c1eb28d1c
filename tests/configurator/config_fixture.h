// A fresh working directory per test, the key of the protected secrets inside it, and an
// empty store; the old working directory comes back afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "configurator/file.h"
#include "configurator/record.h"
#include "files/secret.h"

namespace orvandel::testing {

/// A fresh working directory under /tmp with the key of the protected secrets inside it and
/// an empty store; Leave empties the store, returns to the previous directory and removes it.
class ScratchConfigDir {
 public:
  /// False when no directory could be made (the working directory is then unchanged).
  bool Enter(const std::string& prefix) {
    previous_ = std::filesystem::current_path();
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return false;
    path_ = pattern;
    std::filesystem::current_path(path_);
    secret::SetKeyFileForTesting(path_ + "/keys/secret.key");
    configurator::ResetStore();
    return true;
  }

  void Leave() {
    configurator::ResetStore();
    secret::SetKeyFileForTesting("");
    if (path_.empty()) return;
    std::filesystem::current_path(previous_);
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::filesystem::path previous_;
};

class ConfigDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.Enter("orvandel-config"));
    dir_ = scratch_.path();
  }

  void TearDown() override { scratch_.Leave(); }

  static std::string ReadFile(const std::string& name = "config-alltron.json") {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  static void WriteFile(const std::string& content,
                        const std::string& name = "config-alltron.json") {
    std::ofstream(name, std::ios::binary) << content;
  }

  /// Writes the file and reads it into the store as at start-up.
  static void LoadFile(const std::string& content) {
    WriteFile(content);
    ASSERT_FALSE(configurator::setConfig()) << content;
  }

  /// Names of the files in the working directory (to see that no temporary file is left).
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string dir_;

 private:
  ScratchConfigDir scratch_;
};

}  // namespace orvandel::testing
