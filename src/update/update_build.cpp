// DoUpdate reads the settings this executable was built with; kept apart from the update
// itself, which tests run with settings of their own.
#include "app/build_settings.h"
#include "update/update.h"

namespace orvandel::update {

Error DoUpdate() {
  const app::BuildSettings& build = app::Build();
  UpdateSettings settings;
  settings.base_url = std::string(build.update_base_url);
  settings.current_version = std::string(build.current_version);
  settings.public_key = std::string(build.update_public_key);
  settings.asset_name = std::string(build.update_asset);
  return DoUpdateWith(settings);
}

}  // namespace orvandel::update
