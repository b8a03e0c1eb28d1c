// The connection to the ERP with the stored configuration, and the check of the stored REST
// API password.
#include <memory>

#include "proffix/lookups.h"

namespace orvandel::proffix {

Result<erprest::Client> ConnectWith(const configurator::ProffixRestAPI& settings,
                                    const std::vector<std::string>& modules) {
  return erprest::NewClient(settings.URL + ":" + settings.Port, settings.Benutzer,
                            settings.Passwort, settings.Datenbank, modules,
                            std::make_shared<erprest::Options>());
}

Result<erprest::Client> Connect(const std::vector<std::string>& modules) {
  return ConnectWith(configurator::GetConfig().PROFFIX, modules);
}

Error CheckRestApiPassword(const erprest::Client& client) {
  return CheckRestApiPasswordWith(client, configurator::GetRestApiPassword());
}

}  // namespace orvandel::proffix
