// Start-up sequence only: console, banner, the one-second pause, configuration, the gap
// assistant, then the main menu until the user leaves it.
#include <chrono>
#include <thread>

#include "configurator/configurator.h"
#include "menu/console_helpers.h"
#include "menu/menu.h"
#include "platform/console.h"

int main() {
  using namespace orvandel;
  console::Prepare();
  menu::Intro();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  configurator::Configure();
  configurator::ConfigurationAssistant();
  menu::Mainmenu();
  return 0;
}
