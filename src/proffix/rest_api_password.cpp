// Kept apart from the lookups: this file alone reaches into the configuration store.
#include "proffix/lookups.h"

namespace orvandel::proffix {

Error CheckRestApiPassword(erprest::Context ctx, const erprest::Client& client) {
  return CheckRestApiPasswordWith(ctx, client, configurator::GetRestApiPassword());
}

}  // namespace orvandel::proffix
