#include <memory>

#include "proffix/lookups.h"

namespace orvandel::proffix {

Result<erprest::Client> ConnectWith(const configurator::ProffixRestAPI& settings,
                                    const std::vector<std::string>& modules) {
  return erprest::NewClient(settings.URL + ":" + settings.Port, settings.Benutzer,
                            settings.Passwort, settings.Datenbank, modules,
                            std::make_shared<erprest::Options>());
}

}  // namespace orvandel::proffix
