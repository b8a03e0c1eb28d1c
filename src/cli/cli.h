// The command line for batch work and scripts: import, document, export and the
// configuration check for a list of article numbers, without a single prompt and without
// writing the configuration. Started without arguments the program shows its menus instead.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace orvandel::cli {

/// Exit statuses.
inline constexpr int kOk = 0;  ///< every article succeeded
/// At least one article failed, was not found, or may have been written (no answer came).
inline constexpr int kSomeFailed = 1;
inline constexpr int kUsage = 2;        ///< wrong arguments or an incomplete configuration
inline constexpr int kUnreachable = 3;  ///< the ERP or the shop could not be reached or logged into
/// The work was done, but standard output or error was closed.
inline constexpr int kOutputLost = 4;
inline constexpr int kBusy = 5;  ///< another run with the same configuration was still at work
inline constexpr int kInterrupted = 130;  ///< Ctrl+C stopped the run before every article was done

/// Where a run reads and writes, and what it may assume of its terminal.
struct Environment {
  std::string shop_base_url;
  std::string version;
  std::istream& in;       ///< read by "--file -"
  std::ostream& out;      ///< the result lines
  std::ostream& err;      ///< messages and the progress bar
  bool colour = false;    ///< standard output is a terminal and NO_COLOR is not set
  bool progress = false;  ///< standard error is a terminal
};

/// Runs the command line; the exit status.
int Run(const std::vector<std::string>& args, const Environment& env);

/// The usage text printed by --help.
std::string Usage();

}  // namespace orvandel::cli
