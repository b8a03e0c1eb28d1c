// For the tests of prompts and menus: the console swapped for string streams, fed with the key
// bytes the next prompt reads.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "base/console.h"

namespace orvandel::testsupport {

class KeyedConsole : public ::testing::Test {
 public:
  /// Feeds the key bytes the next prompts read; what was printed so far stays in out.
  void Keys(const std::string& bytes) {
    scoped.reset();
    in.clear();
    in.str(bytes);
    scoped = std::make_unique<console::ScopedConsole>(in, out, err);
  }

  std::istringstream in;
  std::ostringstream out, err;
  std::unique_ptr<console::ScopedConsole> scoped;
};

}  // namespace orvandel::testsupport
