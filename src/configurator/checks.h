// The checks of the configuration's sections: each says what is missing or wrong in its
// section, or nothing.
#pragma once

#include "base/error.h"

namespace orvandel::configurator {

Error CheckProffixConfig();
Error CheckAlltronConfig();
Error CheckDokumentConfig();
Error CheckArtikelConfig();

}  // namespace orvandel::configurator
