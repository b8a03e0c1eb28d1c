/*
 * Exports shop articles as CSV rows. WriteCsv runs the whole path: read the pages in a shop
 * session, map each article to its ERP form, turn it into cells with Record and write the file.
 * Header, Record and ValueColumns describe the same eleven columns by position, so a column added,
 * removed or moved in one must change in the other two. RecordOfValues is a stricter form of
 * Record that WriteCsv does not use.
 */
#include "workflows/csv_export.h"

#include <ostream>

#include <fmt/format.h>

#include "alltron/shop_run.h"
#include "base/console.h"
#include "base/log.h"
#include "base/text.h"
#include "configurator/record.h"
#include "proffix/article_mapping.h"
#include "workflows/csv_file.h"

namespace orvandel::csvexport {

std::vector<std::string> Header() {
  return {"ArtikelNr",    "Bezeichnung1", "Bezeichnung2",  "Bezeichnung3",
          "Bezeichnung4", "Bezeichnung5", "Einkaufspreis", "Verkaufspreis1",
          "Gewicht",      "Waehrung",     "Steuercode"};
}

std::vector<std::string> Record(const proffix::Artikel& a) {
  return {a.ArtikelNr,    a.Bezeichnung1,        a.Bezeichnung2,           a.Bezeichnung3,
          a.Bezeichnung4, a.Bezeichnung5,        a.Einkaufspreis,          a.Verkaufspreis1,
          a.Gewicht,      a.Waehrung.WaehrungNr, a.Steuercode.SteuercodeNr};
}

// True at the two prices, the weight and the tax code, matching the positions in Header.
std::vector<bool> ValueColumns() {
  return {false, false, false, false, false, false, true, true, true, false, true};
}

ValueRecord RecordOfValues(const proffix::Artikel& article) {
  ValueRecord record{Record(article), {}};
  // Columns are picked by name rather than index, so the check survives a reordering, but not a
  // renaming, of the header.
  const std::vector<std::string> names = Header();
  // The numbers the page gives; the tax code is the configuration's.
  for (std::size_t i = 0; i < record.fields.size(); ++i) {
    std::string& cell = record.fields[i];
    const bool of_page =
        names[i] == "Einkaufspreis" || names[i] == "Verkaufspreis1" || names[i] == "Gewicht";
    // A cell that was already empty is not listed in emptied. A weight of "n/a", in contrast, is
    // blanked and "Gewicht" is noted.
    if (!of_page || cell.empty() || alltron::IsPlainDecimal(cell)) continue;
    cell.clear();
    record.emptied.push_back(names[i]);
  }
  return record;
}

bool checkError(std::string_view message, const Error& error) {
  if (!error) return false;
  log::Line(std::string(message) + error.Text());
  return true;
}

void WriteCsv(const std::vector<searchsuggestion::SearchSuggestionAlltron>& list,
              std::string_view shop_base_url, const std::filesystem::path& path) {
  std::ostream& out = console::Current().Out();
  const std::string password = configurator::GetAlltronPassword();
  const std::string user = configurator::GetAlltronUser();
  std::vector<alltron::ArtikelAlltron> articles;
  // After a failed login nothing is read and no file is written.
  if (!alltron::RunShopSession(shop_base_url, user, password, alltron::ShopLogout::kYes,
                               [&](const alltron::ShopLogin& login) {
                                 alltron::ArticlePages pages = alltron::ReadArticlePages(
                                     login.session, alltron::SuggestionUrls(shop_base_url, list));
                                 // Pages that failed are only reported; the export goes on with
                                 // the rest, so three readable pages out of five give a file with
                                 // three rows.
                                 alltron::PrintPageFailures(pages.failures);
                                 // Moved out of the session callback because mapping and writing
                                 // happen after the session has ended.
                                 articles = std::move(pages.articles);
                               })) {
    return;
  }
  // Only a selection that yielded nothing stops here; an empty selection goes on and writes a file
  // with just the header.
  if (!list.empty() && articles.empty()) {
    // A file with the header alone would replace the last good export for nothing.
    out << text::TagX()
        << text::Colorize(text::kRed,
                          fmt::format("Der Shop hat keinen der {} Artikel geliefert; '{}' bleibt "
                                      "unverändert.",
                                      list.size(), path.filename().string()))
        << "\n"
        << std::flush;
    return;
  }

  std::vector<std::vector<std::string>> records;
  records.reserve(articles.size() + 1);
  records.push_back(Header());
  for (const auto& article : articles)
    records.push_back(Record(proffix::CastAlltronArtikel(article)));

  // A shop text that begins like a formula is written so that a spreadsheet reads it as text.
  const FileResult written = WriteRecordsFileAsText(path, records, ValueColumns());
  // An absent error means the file was written, so the success line is printed only past this
  // point.
  if (checkError(written.message, written.error)) return;
  out << text::Colorize(text::kGreen, fmt::format("{} Artikel erfolgreich in CSV '{}' geschrieben.",
                                                  articles.size(), kFileName))
      << ".\n"
      << std::flush;
}

}  // namespace orvandel::csvexport
