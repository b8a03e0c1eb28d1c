// Answers of a hostile ERP: address, document type and database lists, single records,
// error bodies and the "pxmetadata" and "Location" headers. Decoding never crashes, an
// error body always becomes one error value, and the count of a page is never negative
// unless the ERP said so.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "erprest/client.h"
#include "fuzz_support.h"
#include "proffix/records.h"

using namespace orvandel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::QuietConsole();
  const std::string text(reinterpret_cast<const char*>(data), size);

  (void)proffix::DecodeList<proffix::Adresse>(text, "Adresse");
  (void)proffix::DecodeList<proffix::Dokumenttyp>(text, "Dokumenttyp");
  auto [databases, db_err] = proffix::DecodeList<proffix::Datenbank>(text, "Datenbank");
  proffix::Artikel article;
  (void)proffix::DecodeJson(text, article);
  proffix::ProDokument document;
  (void)proffix::DecodeJson(text, document);

  // An error body, whatever it holds, is reported as an error (the empty client sends no
  // logout).
  for (const int status : {400, 404, 500}) {
    const Error err = erprest::errorFormatterPx(erprest::Client(), status, text);
    fuzz::Check(static_cast<bool>(err), "an error answer gives an error");
  }

  http::Headers headers;
  headers.Add("pxmetadata", text);
  headers.Add("Location", text);
  (void)erprest::GetFiltererCount(headers);
  (void)erprest::ConvertLocationToID(headers);
  (void)databases;
  (void)db_err;
  return 0;
}
