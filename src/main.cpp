// Start-up sequence only: console, banner, the one-second pause, configuration, the gap
// assistant, then the main menu until the user leaves it.
#include <chrono>
#include <thread>

#include "app/build_settings.h"
#include "base/console.h"
#include "configurator/configurator.h"
#include "files/secret.h"
#include "menu/menu.h"
#include "workflows/console_helpers.h"

int main() {
  using namespace orvandel;
  // Before any password is read: a crash must not write the key or a password to disk.
  (void)secret::KeepOutOfCoreDumps();
  configurator::SetShopAddress(app::Build().shop_base_url);
  console::Prepare();
  menu::Intro();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  configurator::Configure();
  configurator::ConfigurationAssistant();
  menu::Mainmenu();
  return 0;
}
