// Library update (src/update): the self-update - version rule (version.h), signature check
// of the download and the flow. Uses base, net, crypto and files.
//
// The self-update of the settings menu: asks the update server for its newest version,
// and when that is newer than the running one, downloads the executable for this platform,
// checks its signature and puts it in place of the running executable for the next start.
#pragma once

#include <string>

#include "base/error.h"
#include "files/selfreplace.h"

namespace orvandel::menu {

/// Everything an update run needs; DoUpdate takes it from the build settings.
struct UpdateSettings {
  std::string base_url;         ///< update folder, ending in "/"
  std::string current_version;  ///< version of the running build
  std::string public_key;       ///< base64 public key of the publisher; empty refuses updates
  std::string asset_name;       ///< executable's name in the update folder
  std::string executable_path;  ///< file to replace; empty: the running executable
  selfreplace::FileOps file_ops = selfreplace::SystemFileOps();
};

/// Runs an update with the build settings of this executable; prints its progress and
/// returns the error that stopped it (none when a newer build was installed or none needed).
Error DoUpdate();

/// DoUpdate with the given settings.
Error DoUpdateWith(const UpdateSettings& settings);

}  // namespace orvandel::menu
