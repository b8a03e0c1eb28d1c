/*
 * Builds the whole line in a string before the one insertion and flush, so stamp and text reach
 * the stream together; the shorter overload fetches the current console's error stream per call.
 */
#include "base/log.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "base/console.h"
#include "base/local_time.h"

namespace orvandel::log {

std::string Stamp(std::time_t when) {
  return fmt::format("{:%Y/%m/%d %H:%M:%S} ", local_time::Of(when));
}

void Line(std::ostream& out, std::string_view text) {
  std::string line = Stamp(std::time(nullptr));
  line += text;
  if (!text.ends_with('\n')) line += '\n';
  out << line << std::flush;
}

void Line(std::string_view text) { Line(console::Current().Err(), text); }

}  // namespace orvandel::log
