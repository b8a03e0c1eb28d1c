// The checks of the configuration's sections: each says what is missing or wrong in its
// section, or nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace orvandel::configurator {

Error CheckProffixConfig();
Error CheckAlltronConfig();
Error CheckDokumentConfig();
Error CheckArtikelConfig();

/// The entries of a section the program reads as whole numbers (the port, the article's tax
/// code and revenue account, the document's address and condition) whose value is none
/// ("8.1", "7000 ", a port outside 1 to 65535), one message each naming the entry's key and
/// what it holds. An empty or missing entry is the section check's. Section: "PROFFIX",
/// "Standard.Artikel" or "Standard.Dokument".
std::vector<std::string> NumberEntryProblems(std::string_view section);

}  // namespace orvandel::configurator
