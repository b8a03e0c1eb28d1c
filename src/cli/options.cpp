#include "cli/options.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/interrupt.h"
#include "base/text.h"
#include "base/utf8.h"
#include "base/wide_input.h"
#include "configurator/checks.h"
#include "configurator/record.h"
#include "proffix/document.h"

namespace orvandel::cli {

namespace {

// The negated comparison also turns away a NaN, which "<= 0" would let through.
std::optional<double> Quantity(std::string_view text) {
  const auto value = proffix::ReadDecimal(text::TrimSpace(text));
  if (!value || !(*value > 0)) return std::nullopt;
  return value;
}

// "NUMBER" or "NUMBER<sep>QTY"; where names the source for the message.
batch::Wanted ParseWanted(std::string_view item, char sep, const std::string& where) {
  // With ':' as separator, "100:3" gives number "100" and quantity 3, while "100" alone keeps the
  // default quantity of batch::Wanted. Only the first separator splits: in "100:3:4" the quantity
  // text is "3:4".
  batch::Wanted w;
  const auto at = item.find(sep);
  w.number = std::string(text::TrimSpace(item.substr(0, at)));
  if (w.number.empty()) throw UsageError{fmt::format("{}: Artikelnummer fehlt.", where)};
  if (at != std::string_view::npos) {
    const auto q = Quantity(item.substr(at + 1));
    if (!q) {
      throw UsageError{fmt::format("{}: ungültige Menge '{}' (eine Zahl grösser als 0).", where,
                                   std::string(text::TrimSpace(item.substr(at + 1))))};
    }
    w.quantity = *q;
  }
  return w;
}

// The UTF-8 text of UTF-16 bytes after their byte-order mark, through the console's converter
// (a surrogate without its partner becomes U+FFFD); an odd last byte is left out.
std::string FromUtf16(std::string_view bytes) {
  const bool big_endian = bytes[0] == '\xFE';
  std::u16string units;
  for (std::size_t at = 2; at + 1 < bytes.size(); at += 2) {
    const auto first = static_cast<unsigned char>(bytes[at]);
    const auto second = static_cast<unsigned char>(bytes[at + 1]);
    units.push_back(static_cast<char16_t>(big_endian ? first << 8 | second : second << 8 | first));
  }
  bool given = false;
  console::Utf16InputBuffer buffer([&](std::u16string& chunk) {
    if (std::exchange(given, true)) return false;
    chunk = std::move(units);
    return true;
  });
  return std::string(std::istreambuf_iterator<char>(&buffer), std::istreambuf_iterator<char>());
}

// The text of a list as people save it: UTF-8 with or without a byte-order mark (Excel's
// "CSV UTF-8" has one), or UTF-16 with one (Notepad's "Unicode"). Anything else is refused
// rather than read as numbers that are then not found night after night.
std::string ListText(std::string bytes, const std::string& name) {
  const auto refuse = [&](std::string_view before, std::string_view what) {
    const auto line = std::count(before.begin(), before.end(), '\n') + 1;
    return UsageError{
        fmt::format("--file {} Zeile {}: {}. Die Liste bitte als UTF-8 oder als "
                    "Unicode speichern.",
                    name, line, what)};
  };
  std::string text;
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    text = bytes.substr(3);
  } else if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    text = FromUtf16(bytes);
    // A surrogate without its partner (now U+FFFD), or half a unit at the end.
    const std::string_view bad = "\xEF\xBF\xBD";  // U+FFFD
    if (const auto at = text.find(bad); at != std::string::npos) {
      throw refuse(std::string_view(text).substr(0, at), "kein gültiges UTF-16");
    }
    if (bytes.size() % 2 != 0) throw refuse(text, "kein gültiges UTF-16");
  } else {
    text = std::move(bytes);
  }
  if (const auto nul = text.find('\0'); nul != std::string::npos) {
    throw refuse(std::string_view(text).substr(0, nul),
                 "ein Nullbyte im Text (UTF-16 ohne Byte-Order-Mark?)");
  }
  if (const auto valid = utf8::ValidPrefix(text); valid != text.size()) {
    throw refuse(std::string_view(text).substr(0, valid), "kein gültiges UTF-8");
  }
  return text;
}

void ReadList(std::istream& in, const std::string& name, std::vector<batch::Wanted>& out) {
  std::istringstream text(ListText(
      std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), name));
  std::string line;
  int number = 0;
  while (std::getline(text, line)) {
    ++number;
    // Windows line ends leave a carriage return, which the trimming takes.
    const std::string_view trimmed = text::TrimSpace(line);
    if (trimmed.empty() || trimmed.starts_with('#')) continue;
    out.push_back(ParseWanted(trimmed, ';', fmt::format("--file {} Zeile {}", name, number)));
  }
}

}  // namespace

std::vector<batch::Wanted> Wanted(const Options& o, std::istream& in) {
  std::vector<batch::Wanted> out;
  for (const auto& n : o.numbers) out.push_back(ParseWanted(n, ':', "Artikel '" + n + "'"));
  for (const auto& f : o.files) {
    if (f == "-") {
      // Ctrl+C ends a list typed at the terminal; the run then does none of it.
      const interrupt::EndsReading ends;
      ReadInputAsBytes();
      ReadList(in, f, out);
      continue;
    }
    std::ifstream file(f, std::ios::binary);
    if (!file)
      throw UsageError{fmt::format("--file: die Datei '{}' kann nicht gelesen werden.", f)};
    ReadList(file, f, out);
  }
  // A number given twice is one article with the quantities added: the shop gives each page
  // once per session, and the document gets one position for it.
  std::vector<batch::Wanted> merged;
  std::unordered_map<std::string, std::size_t> at;
  for (auto& w : out) {
    const auto [it, first] = at.emplace(w.number, merged.size());
    if (first) {
      merged.push_back(std::move(w));
    } else {
      merged[it->second].quantity += w.quantity;
    }
  }
  out = std::move(merged);
  if (out.empty() && !o.cart && !o.from_erp && !interrupt::Requested()) {
    throw UsageError{"Keine Artikel angegeben (Artikelnummern, --file oder --cart)."};
  }
  return out;
}

// An empty list gives an empty result, which the import takes as no restriction. Names must match
// exactly apart from blanks around them, and the first unknown one throws.
std::vector<std::string> Fields(const std::string& list) {
  std::vector<std::string> out;
  if (list.empty()) return out;
  const auto known = batch::ArticleMemberNames();
  std::string_view rest = list;
  while (true) {
    const auto comma = rest.find(',');
    const std::string name(text::TrimSpace(rest.substr(0, comma)));
    if (std::find(known.begin(), known.end(), name) == known.end()) {
      throw UsageError{fmt::format("--fields: unbekanntes Feld '{}' des Artikels.", name)};
    }
    out.push_back(name);
    // Tested after the name is taken, so the last name is kept; a trailing comma leads to one more
    // lookup, with an empty name.
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

void ReadConfig(const Options& o) {
  configurator::ResetStore();
  // With the error code, a path that cannot be examined counts as missing instead of throwing a
  // filesystem exception.
  std::error_code ec;
  if (!std::filesystem::exists(o.config, ec)) {
    // The command line never creates it: the menus' first run does.
    throw UsageError{fmt::format(
        "Die Konfiguration '{}' fehlt. Einmal ohne Argumente starten, um sie einzurichten.",
        o.config)};
  }
  if (const Error err = configurator::ReadConfigFile(o.config)) {
    throw UsageError{
        fmt::format("Die Konfiguration '{}' kann nicht gelesen werden: {}", o.config, err.Text())};
  }
}

files::RunLock LockRun(const Options& o) {
  files::RunLock lock = files::RunLock::Take(o.config);
  switch (lock.state()) {
    case files::RunLock::State::kHeld:
      break;
    case files::RunLock::State::kTakenByAnother:
      throw UsageError{fmt::format("Ein anderer Lauf mit der Konfiguration '{}' ist noch nicht "
                                   "fertig; dieser Lauf beginnt nicht. Bitte später noch einmal "
                                   "starten.",
                                   o.config),
                       kBusy};
    case files::RunLock::State::kFailed:
      throw UsageError{
          fmt::format("Die Konfiguration '{}' kann für diesen Lauf nicht gesperrt "
                      "werden: {}",
                      o.config, lock.error().Text())};
  }
  return lock;
}

void LoadConfig(const Options& o, bool erp, bool documents) {
  ReadConfig(o);
  // A number the ERP would be sent as 0 (the store reads what is no whole number so) ends
  // the run before anything is sent; it is named first, as it may be what keeps a stored
  // password from opening (a port changed by hand).
  std::vector<std::string> sections = {"Standard.Artikel"};
  if (erp) sections.insert(sections.begin(), "PROFFIX");
  if (documents) sections.push_back("Standard.Dokument");
  for (const auto& section : sections) {
    for (const auto& problem : configurator::NumberEntryProblems(section)) {
      throw UsageError{fmt::format("Konfiguration '{}': {}", o.config, problem)};
    }
  }
  std::vector<Error> checks;
  if (erp) checks.push_back(configurator::CheckProffixConfig());
  checks.push_back(configurator::CheckArtikelConfig());  // the mapping's defaults
  if (documents) checks.push_back(configurator::CheckDokumentConfig());
  for (const auto& e : checks) {
    if (e) throw UsageError{fmt::format("Konfiguration '{}': {}", o.config, e.Text())};
  }
}

}  // namespace orvandel::cli
