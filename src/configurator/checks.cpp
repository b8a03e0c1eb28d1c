// The section checks that decide whether the configuration is complete: only emptiness and
// the number of entries count, not their names.
#include "configurator/checks.h"
#include "configurator/record.h"

namespace orvandel::configurator {

namespace {

// Empty values are looked for before the count, so they win over a short section: a PROFFIX
// section with three entries, one of them an empty port, reports "[port]" and not the too-few
// text. A section that does not exist gives no entries and goes straight to the count.
Error CheckSection(std::string_view key, std::size_t minimum, std::string_view too_few,
                   std::string_view empty_format) {
  const auto entries = GetSection(key);
  std::string empty_names;
  for (const auto& [name, value] : entries) {
    if (!value.empty()) continue;
    if (!empty_names.empty()) empty_names += ' ';
    empty_names += name;
  }
  if (!empty_names.empty()) {
    return Error(fmt::format(fmt::runtime(empty_format), "[" + empty_names + "]"));
  }
  // With a minimum of 0 this holds even for a missing section, so too_few is then never used.
  if (entries.size() >= minimum) return Error();
  return Error(std::string(too_few));
}

}  // namespace

Error CheckProffixConfig() {
  return CheckSection("PROFFIX", 5, "Keine Konfigurationseinträge zu PROFFIX gefunden.",
                      "Folgende Konfiguration für die PROFFIX REST-API ist fehlerhaft: {}");
}

Error CheckAlltronConfig() {
  return CheckSection("Alltron", 0, "",
                      "Folgende Standardwerte für Alltron müssen gesetzt werden: {}");
}

// Configure starts the first-run assistant on this result alone; gaps in the other sections do not
// trigger it.
Error CheckDokumentConfig() {
  return CheckSection("Standard.Dokument", 4,
                      "Keine Konfigurationseinträge zu Dokumenten gefunden.",
                      "Folgende Standardwerte für Dokumente müssen gesetzt werden: {}");
}

Error CheckArtikelConfig() {
  return CheckSection("Standard.Artikel", 2, "Keine Konfigurationseinträge zu Artikeln gefunden.",
                      "Folgende Standardwerte für Artikel müssen gesetzt werden: {}");
}

}  // namespace orvandel::configurator
