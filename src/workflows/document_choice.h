// Before a document is made the user chooses its ERP document type from the types the ERP
// offers, and its ERP address by searching the address register.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvandel::workflows {

/// The type list's search rule: the name contains the typed text, both lower-cased
/// (umlauts included) and without blanks.
bool DokumenttypMatches(std::string_view bezeichnung, std::string_view typed);

/// Reads the ERP's document types and lets the user choose one; the chosen DokumenttypNr,
/// or "" after "Prompt failed " with the reason and a line end ("Prompt failed ^C\n") when
/// the list was left.
std::string SelectDokumenttyp();

/// Asks for a search term, reads the matching ERP addresses and lets the user choose one;
/// the chosen Adressnr. An aborted prompt or list ends the program with status 1.
std::int64_t SearchAdressen();

}  // namespace orvandel::workflows
