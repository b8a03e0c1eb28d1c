// Build settings: chosen at build time (CMake cache variables), read only by main.cpp, which
// hands them to the libraries. The real program and the demo are linked with different values.
#pragma once

#include <string_view>

namespace orvandel::app {

/// Values fixed when the executable was built.
struct BuildSettings {
  std::string_view shop_base_url;      ///< scheme and host of the web shop, no trailing slash
  std::string_view update_base_url;    ///< update folder, ending in "orvandel/"
  std::string_view current_version;    ///< version of this build
  std::string_view update_public_key;  ///< base64 Ed25519 public key of the update publisher
  std::string_view maker_notice;       ///< line under the banner
  std::string_view update_asset;       ///< executable name in the update folder
};

/// The settings this executable was built with.
const BuildSettings& Build();

}  // namespace orvandel::app
