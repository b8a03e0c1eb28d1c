#include "base/log.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "base/console.h"

namespace orvandel::log {

std::string Stamp(std::time_t when) {
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &when);
#else
  localtime_r(&when, &local);
#endif
  return fmt::format("{:%Y/%m/%d %H:%M:%S} ", local);
}

void Line(std::ostream& out, std::string_view text) {
  std::string line = Stamp(std::time(nullptr));
  line += text;
  if (!text.ends_with('\n')) line += '\n';
  out << line << std::flush;
}

void Line(std::string_view text) { Line(console::Current().Err(), text); }

}  // namespace orvandel::log
