// The section checks that decide whether the configuration is complete: only emptiness and
// the number of entries count, not their names.
#include "configurator/checks.h"

#include <cmath>
#include <cstdint>
#include <optional>

#include "base/json_writer.h"
#include "configurator/record.h"
#include "configurator/store.h"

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

// The whole number a value holds: a JSON integer, a number without a fraction, or a text of
// decimal digits with an optional sign and nothing else.
std::optional<std::int64_t> WholeNumber(const nlohmann::json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(u);
    return std::nullopt;
  }
  if (value.is_number_float()) {
    const double d = value.get<double>();
    if (std::trunc(d) != d || !(d >= -9.2e18 && d <= 9.2e18)) return std::nullopt;
    return static_cast<std::int64_t>(d);
  }
  if (value.is_string()) return store::ParseInt10(value.get_ref<const std::string&>());
  return std::nullopt;
}

// What an entry holds as the file shows it: a text in quotes, a number as it stands.
std::string Held(const nlohmann::json& value) {
  if (value.is_string()) {
    json::Writer w;
    w.String(value.get_ref<const std::string&>());
    return w.Take();
  }
  return value.dump();
}

}  // namespace

std::vector<std::string> NumberEntryProblems(std::string_view section) {
  struct NumberEntry {
    const char* key;
    std::int64_t least;
    std::int64_t most;
  };
  static const NumberEntry kEntries[] = {
      {"proffix.port", 1, 65535},
      {"standard.artikel.steuercode", INT64_MIN, INT64_MAX},
      {"standard.artikel.ertragskonto", INT64_MIN, INT64_MAX},
      {"standard.dokument.adresse", INT64_MIN, INT64_MAX},
      {"standard.dokument.kondition", INT64_MIN, INT64_MAX},
  };
  const std::string prefix = store::NormalizeKey(section) + ".";
  std::vector<std::string> problems;
  for (const NumberEntry& entry : kEntries) {
    const std::string_view key = entry.key;
    if (!key.starts_with(prefix)) continue;
    const std::optional<nlohmann::json> value = store::Lookup(key);
    if (!value || (value->is_string() && value->get_ref<const std::string&>().empty())) continue;
    const std::optional<std::int64_t> number = WholeNumber(*value);
    if (!number) {
      problems.push_back(
          fmt::format("Der Eintrag '{}' ist keine ganze Zahl: {}", key, Held(*value)));
    } else if (*number < entry.least || *number > entry.most) {
      problems.push_back(fmt::format("Der Eintrag '{}' ist keine ganze Zahl von {} bis {}: {}", key,
                                     entry.least, entry.most, Held(*value)));
    }
  }
  return problems;
}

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
