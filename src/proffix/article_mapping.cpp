#include "proffix/article_mapping.h"

#include "base/text.h"
#include "configurator/record.h"
#include "net/http.h"

namespace orvandel::proffix {

Lines BeautifyBezeichnung(std::string_view text, long long maximum) {
  const std::size_t limit = maximum >= 60 && maximum <= 99 ? static_cast<std::size_t>(maximum) : 99;
  Lines lines;
  int line = 1;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string_view part = text.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    const auto current = lines.find(line);
    const std::size_t current_length = current == lines.end() ? 0 : current->second.size();
    // The part is measured untrimmed: the blank after a comma counts although it is dropped.
    if (part.size() + current_length > limit) ++line;
    std::string& target = lines[line];
    target += text::TrimSpace(part);
    target += ',';
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return lines;
}

namespace {

std::string LineOr(const Lines& lines, int number) {
  const auto it = lines.find(number);
  return it == lines.end() ? std::string() : it->second;
}

}  // namespace

Artikel CastAlltronArtikel(const alltron::ArtikelAlltron& article) {
  const configurator::Config config = configurator::GetConfig();
  const std::string steuercode = std::to_string(config.Standard.Artikel.Steuercode);
  const std::string ertragskonto = std::to_string(config.Standard.Artikel.Ertragskonto);
  const Lines lines = BeautifyBezeichnung(article.Kurzbeschreibung, 100);

  Artikel a;
  a.EinheitLager.EinheitNr = "STK";
  a.EinheitRechnung.EinheitNr = "STK";
  a.Waehrung.WaehrungNr = "CHF";
  a.KeinBestand = true;
  a.ArtikelNr = article.Artikelnr;
  a.Bezeichnung1 = article.Artikelname;
  a.Bezeichnung2 = LineOr(lines, 1);
  a.Bezeichnung3 = LineOr(lines, 2);
  a.Bezeichnung4 = LineOr(lines, 3);
  a.Bezeichnung5 = LineOr(lines, 4);
  a.Verkaufspreis1 = article.PreisUVP;
  a.Steuercode1.SteuercodeNr = steuercode;
  a.Gewicht = article.Gewicht;
  a.Einkaufspreis = article.Einkaufspreis;
  a.Ertragskonto.KontoNr = ertragskonto;
  a.Steuercode.SteuercodeNr = steuercode;
  return a;
}

WriteResult PostResult(const Result<erprest::Answer>& posted) {
  const auto& [answer, err] = posted;
  return {err ? std::string() : erprest::ConvertLocationToID(answer.headers), answer.status, err};
}

WriteResult CreateArtikel(const erprest::Client& client, const Artikel& article) {
  return PostResult(client.Post("LAG/Artikel", article));
}

WriteResult UpdateArtikel(const erprest::Client& client, const Artikel& article) {
  auto [answer, err] = client.Put("LAG/Artikel/" + http::PathEscape(article.ArtikelNr), article);
  return {err ? std::string() : article.ArtikelNr, answer.status, err};
}

}  // namespace orvandel::proffix
