/*
 * Prints the start banner and handles the pauses between screens, with text and input going
 * through the streams of the current console.
 */
#include "workflows/console_helpers.h"

#include <chrono>
#include <string>
#include <thread>

#include "base/console.h"
#include "term/figlet.h"

namespace orvandel::workflows {

std::vector<std::string> BannerRows() { return figlet::RenderBanner("Orvandel"); }

void Intro(std::string_view maker_notice) {
  auto& out = console::Current().Out();
  for (const auto& row : BannerRows()) out << row << '\n';
  out << "\n\n\n";
  out << maker_notice << "\n\n\n";
  out.flush();
}

void CleanConsole(std::int64_t delay_ns) {
  // A delay of zero or less skips the sleep, and the console is cleared at once.
  if (delay_ns > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(delay_ns));
  console::Clear();
}

void Backblock() {
  auto& con = console::Current();
  con.Out() << "Zurück mit Enter...\n" << std::flush;
  std::string discarded;
  std::getline(con.In(), discarded);
}

}  // namespace orvandel::workflows
