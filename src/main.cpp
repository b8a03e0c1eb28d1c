// Start-up sequence only: console, banner, the one-second pause, configuration, the gap
// assistant, then the main menu until the user leaves it.
#include <chrono>
#include <string>
#include <thread>

#include "app/build_settings.h"
#include "base/console.h"
#include "configurator/configurator.h"
#include "menu/menu.h"
#include "net/http.h"
#include "workflows/console_helpers.h"

int main() {
  using namespace orvandel;
  http::SetUserAgent("Orvandel/" + std::string(app::Build().current_version));
  console::Prepare();
  menu::Intro();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  configurator::Configure();
  configurator::ConfigurationAssistant();
  menu::Mainmenu();
  return 0;
}
