// Kept apart from the lookups: this file alone reaches into the configuration store.
#include "proffix/lookups.h"

namespace orvandel::proffix {

Result<erprest::Client> Connect(const std::vector<std::string>& modules) {
  return ConnectWith(configurator::GetConfig().PROFFIX, modules);
}

}  // namespace orvandel::proffix
