// Kept apart from the lookups: this file alone reaches into the configuration store.
#include "proffix/lookups.h"

namespace orvandel::proffix {

Error CheckRestApiPassword(const erprest::Client& client) {
  return CheckRestApiPasswordWith(client, configurator::GetRestApiPassword());
}

}  // namespace orvandel::proffix
