// Start-up sequence only: console, banner, the one-second pause, configuration, the gap
// assistant, then the main menu until the user leaves it. With arguments the program is the
// command line for batch work instead, which never prompts.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "alltron/shop_run.h"
#include "app/build_settings.h"
#include "base/console.h"
#include "cli/cli.h"
#include "configurator/assistants.h"
#include "configurator/record.h"
#include "files/secret.h"
#include "menu/menu.h"
#include "net/http.h"
#include "workflows/console_helpers.h"

namespace {

// The menus' share of the build settings.
orvandel::menu::ProgramSettings MenuSettings(const orvandel::app::BuildSettings& build) {
  orvandel::menu::ProgramSettings settings;
  settings.shop_base_url = std::string(build.shop_base_url);
  settings.update.base_url = std::string(build.update_base_url);
  settings.update.current_version = std::string(build.current_version);
  settings.update.public_key = std::string(build.update_public_key);
  settings.update.asset_name = std::string(build.update_asset);
  return settings;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orvandel;
  const app::BuildSettings& build = app::Build();
  // Before any password is read: a crash must not write the key or a password to disk.
  (void)secret::KeepOutOfCoreDumps();
  configurator::SetShopAddress(build.shop_base_url);
  http::SetUserAgent("Orvandel/" + std::string(build.current_version));
  console::Prepare();
  if (argc > 1) {
    const char* no_color = std::getenv("NO_COLOR");
    const cli::Environment env{std::string(build.shop_base_url),
                               std::string(build.current_version),
                               std::cin,
                               std::cout,
                               std::cerr,
                               console::IsTerminal(1) && (no_color == nullptr || *no_color == 0),
                               console::IsTerminal(2)};
    return cli::Run(std::vector<std::string>(argv + 1, argv + argc), env);
  }
  alltron::TellLongWaits();
  workflows::Intro(build.maker_notice);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  configurator::Configure();
  configurator::ConfigurationAssistant();
  menu::Mainmenu(MenuSettings(build));
  return 0;
}
