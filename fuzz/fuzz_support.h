// Helpers shared by the fuzz targets: a console that swallows everything printed, and a
// check that stops the run with a message (libFuzzer records the input as a crash).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <istream>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>

#include "base/console.h"

namespace orvandel::fuzz {

/// A stream buffer that accepts and drops every byte.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

/// Installs, once per process, a console whose output and error streams drop everything
/// and whose input is empty: the code under test prints log lines and status tags.
inline void QuietConsole() {
  static NullBuffer buffer;
  static std::ostream sink(&buffer);
  static std::istringstream empty;
  static console::ScopedConsole scoped(empty, sink, sink);
}

/// Aborts with the message when the condition does not hold.
inline void Check(bool condition, std::string_view what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

}  // namespace orvandel::fuzz
