// A program that updates itself like Orvandel does. Without arguments it prints its version;
// with the update folder, the public key and the asset name it runs the update on its own
// executable and then goes on.
#include <iostream>

#include "update/update.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cout << "Version " PROBE_VERSION "\n";
    return 0;
  }
  orvandel::update::UpdateSettings settings;
  settings.base_url = argv[1];
  settings.current_version = PROBE_VERSION;
  settings.public_key = argv[2];
  settings.asset_name = argv[3];
  const orvandel::Error err = orvandel::update::DoUpdate(settings);
  if (err) std::cout << err.message() << "\n";
  std::cout << "weiter mit Version " PROBE_VERSION "\n";
  return 0;
}
