// The self-update of the settings menu: asks the update server for its newest version,
// and when that is newer than the running one, downloads the executable for this platform,
// checks the publisher's signature of the release statement (version, asset name, size and
// SHA-256 of the download) and that it is an executable of this platform, and puts it in
// place of the running executable for the next start.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "base/error.h"
#include "files/selfreplace.h"

namespace orvandel::update {

/// The largest download an update accepts.
inline constexpr std::size_t kMaxUpdateBytes = 256u * 1024u * 1024u;
/// The time a whole update may take, from the version request to the switch.
inline constexpr std::chrono::milliseconds kUpdateDeadline = std::chrono::minutes(10);

/// Everything an update run needs; the program fills it from its build settings.
struct UpdateSettings {
  std::string base_url;         ///< update folder, ending in "/"
  std::string current_version;  ///< version of the running build
  std::string public_key;       ///< base64 public key of the publisher; empty refuses updates
  std::string asset_name;       ///< executable's name in the update folder
  std::string executable_path;  ///< file to replace; empty: the running executable
  selfreplace::FileOps file_ops = selfreplace::SystemFileOps();
  std::size_t max_bytes = kMaxUpdateBytes;               ///< larger downloads are refused
  std::chrono::milliseconds deadline = kUpdateDeadline;  ///< the whole update's time limit
};

/// Runs an update with the given settings; prints its progress and returns the error that
/// stopped it (none when a newer build was installed or none needed). A refused download
/// (signature, platform, size, time) gives an error whose text is a red status line; the
/// folder of the executable is then left as it was.
Error DoUpdate(const UpdateSettings& settings);

}  // namespace orvandel::update
