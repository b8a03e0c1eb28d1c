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

#include "configurator/configurator.h"
#include "platform/secret.h"

namespace orvandel::testing {

class ConfigDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    char pattern[] = "/tmp/orvandel-config-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::filesystem::current_path(dir_);
    secret::SetKeyFileForTesting(dir_ + "/keys/secret.key");
    configurator::ResetStore();
  }

  void TearDown() override {
    configurator::ResetStore();
    secret::SetKeyFileForTesting("");
    std::filesystem::current_path(previous_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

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
  std::filesystem::path previous_;
};

}  // namespace orvandel::testing
