/*
 * Turns a list of web-shop articles into one ProDokument and sends it to the ERP. CreateDocument
 * picks one of the two cast functions; both start from the shared Header, run each article through
 * CastAlltronArtikel and append numbered positions. PostDocument then connects, posts and logs
 * out, and also takes a document put together elsewhere. The number reader at the top serves the
 * free positions, whose price arrives as text and leaves as a double.
 */
#include "proffix/document.h"

#include <charconv>
#include <cmath>
#include <ostream>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "base/console.h"
#include "base/local_time.h"
#include "configurator/record.h"
#include "proffix/article_mapping.h"
#include "proffix/lookups.h"

namespace orvandel::proffix {

std::string FormatDatum(std::time_t when) {
  return fmt::format("{:%Y-%m-%d %H:%M:%S}", local_time::Of(when));
}

namespace {

// Unlike std::isdigit, this depends on no locale and takes negative char values, so bytes of UTF-8
// text simply count as non-digits.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Advances pos over one or more digits; false when there is none.
bool Digits(std::string_view s, std::size_t& pos) {
  const std::size_t start = pos;
  while (pos < s.size() && IsDigit(s[pos])) ++pos;
  return pos > start;
}

}  // namespace

std::optional<double> ReadDecimal(std::string_view text) {
  std::size_t pos = 0;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
  // Marks the text after the sign, so "-12.5" is converted as 12.5 and gets its minus back at the
  // return.
  const std::size_t number_start = pos;
  if (!Digits(text, pos)) return std::nullopt;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    // A point needs digits on both sides: "12." fails here, and ".5" has already failed at the
    // first Digits call.
    if (!Digits(text, pos)) return std::nullopt;
  }
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    if (!Digits(text, pos)) return std::nullopt;
  }
  // Anything left over refuses the whole text: "12 kg" stops at the blank with pos 2 of 5.
  if (pos != text.size()) return std::nullopt;

  // from_chars takes no "+" sign; the checked grammar above is all it has to read.
  double value = 0;
  const char* first = text.data() + number_start;
  const char* last = text.data() + text.size();
  const auto [end, ec] = std::from_chars(first, last, value);
  // The grammar sets no limit on the magnitude, so "1e999" gets this far and is refused for its
  // range error.
  if (ec != std::errc() || end != last || !std::isfinite(value)) return std::nullopt;
  // The text has at least one digit by now, so front() has a character to read.
  return text.front() == '-' ? -value : value;
}

double ParseDecimal(std::string_view text) { return ReadDecimal(text).value_or(0); }

namespace {

// Fills the part both kinds of document share and leaves Positionen to the caller. Kondition and
// Lieferart come from the stored defaults, the rest from the arguments.
ProDokument Header(std::string_view dokumenttyp, std::int64_t adressnr, std::time_t when,
                   const configurator::Config& config) {
  ProDokument doc;
  doc.Adresse.Adressnr = adressnr;
  doc.Datum = FormatDatum(when);
  doc.Dokumenttyp.DokumenttypNr = std::string(dokumenttyp);
  doc.Kondition.KonditionNr = config.Standard.Dokument.Konditition;
  doc.Lieferart.LieferartNr = config.Standard.Dokument.Lieferart;
  return doc;
}

}  // namespace

ProDokument CastToOfferteArtikel(const std::vector<alltron::ArtikelAlltron>& articles,
                                 std::string_view dokumenttyp, std::int64_t adressnr,
                                 std::time_t when) {
  const configurator::Config config = configurator::GetConfig();
  ProDokument doc = Header(dokumenttyp, adressnr, when, config);
  std::int64_t number = 10;
  for (const auto& article : articles) {
    // The whole mapping runs for the article number alone, so that the reference carries the same
    // number the mapping gives the article.
    const Artikel mapped = CastAlltronArtikel(article);
    DokPositionen pos;
    pos.PositionNr = number;
    pos.Artikel.ArtikelNr = mapped.ArtikelNr;
    pos.Menge = article.Menge;
    pos.Positionstyp = 1;
    pos.Rechnen = true;
    doc.Positionen.push_back(std::move(pos));
    number += 10;
  }
  return doc;
}

ProDokument CastToOfferteFreePosition(const std::vector<alltron::ArtikelAlltron>& articles,
                                      std::string_view dokumenttyp, std::int64_t adressnr,
                                      std::time_t when) {
  const configurator::Config config = configurator::GetConfig();
  const std::string steuercode = std::to_string(config.Standard.Artikel.Steuercode);
  ProDokument doc = Header(dokumenttyp, adressnr, when, config);
  std::int64_t number = 10;
  for (const auto& article : articles) {
    const Artikel mapped = CastAlltronArtikel(article);
    DokPositionen pos;
    pos.PositionNr = number;
    pos.Menge = 1;
    pos.Positionstyp = 2;
    // The encoder omits a false flag, so a free position goes out without a "Rechnen" member.
    pos.Rechnen = false;
    pos.Bezeichnung1 = mapped.Bezeichnung1;
    pos.Bezeichnung2 = mapped.Bezeichnung2;
    pos.Bezeichnung3 = mapped.Bezeichnung3;
    pos.Bezeichnung4 = mapped.Bezeichnung4;
    pos.Bezeichnung5 = mapped.Bezeichnung5;
    // A price text that is not a number becomes 0, which the encoder omits, so the position is
    // then sent without "PreisFW".
    pos.PreisFW = ParseDecimal(mapped.Verkaufspreis1);
    pos.Gewicht = mapped.Gewicht;
    // The two purchase prices have different sources: this one is the shop article's own value,
    // the next one the mapped article's.
    pos.EinkaufspreisSW = article.Einkaufspreis;
    pos.Einkaufspreis = mapped.Einkaufspreis;
    pos.Steuercode.SteuercodeNr = steuercode;
    pos.Steuercode1.SteuercodeNr = steuercode;
    doc.Positionen.push_back(std::move(pos));
    number += 10;
  }
  return doc;
}

WriteResult CreateDocument(const std::vector<alltron::ArtikelAlltron>& articles,
                           std::string_view dokumenttyp, std::int64_t adressnr,
                           bool free_positions) {
  // Neither call passes a time, so the default argument dates the document at the moment of this
  // call.
  return PostDocument(free_positions ? CastToOfferteFreePosition(articles, dokumenttyp, adressnr)
                                     : CastToOfferteArtikel(articles, dokumenttyp, adressnr));
}

WriteResult PostDocument(const ProDokument& doc) {
  auto [client, connect_err] = Connect({"AUF"});
  if (connect_err) console::Current().Out() << connect_err.Text() << "\n" << std::flush;
  WriteResult result = PostResult(client.Post("AUF/Dokument", doc));
  // The document was written or not by now: a failed logout changes neither, and the ERP
  // ends a session it hears nothing more of on its own.
  (void)client.Logout();
  return result;
}

}  // namespace orvandel::proffix
