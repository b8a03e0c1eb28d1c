// The ERP's JSON records. Member names are the ERP's German field names, written exactly as
// here (member order as declared). Encoding: a member "left out when empty" is not written
// when its text is empty, its number 0, its flag false or its list empty; members holding a
// record are always written (as {} when everything inside is left out); every Waehrung
// member is always written. Decoding matches member names without regard to case and
// ignores unknown members.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json_writer.h"
#include "erprest/decode.h"

namespace orvandel::proffix {

/// Payment condition reference.
struct Kondition {
  std::int64_t KonditionNr = 0;
  void WriteJson(json::Writer& w) const;
};

/// Account reference.
struct Konto {
  std::string KontoNr;
  void WriteJson(json::Writer& w) const;
};

/// Delivery method reference.
struct Lieferart {
  std::string LieferartNr;
  void WriteJson(json::Writer& w) const;
};

/// Tax code reference.
struct Steuercode {
  std::string SteuercodeNr;
  void WriteJson(json::Writer& w) const;
};

/// One ERP database as listed by "PRO/Datenbank".
struct Datenbank {
  std::string Name;
  std::string Bezeichnung;  ///< JSON member "Strasse": filled only from a member "Strasse"
  void WriteJson(json::Writer& w) const;
};

/// A document type ("DokumenttypNr" always written).
struct Dokumenttyp {
  std::string DokumenttypNr;
  std::string Bezeichnung;
  void WriteJson(json::Writer& w) const;
};

/// A unit reference.
struct Einheit {
  std::string EinheitNr;
  std::string Bezeichnung;
  std::string Abkuerzung;
  void WriteJson(json::Writer& w) const;
};

/// An ERP address; only "AdressNr" is sent (in a document).
struct Adresse {
  std::int64_t Adressnr = 0;  ///< JSON member "AdressNr"
  std::string Name;
  std::string Vorname;
  std::string Strasse;
  std::string PLZ;
  std::string Ort;
  void WriteJson(json::Writer& w) const;
};

/// A currency reference; all nine members are always written.
struct Waehrung {
  std::string WaehrungNr;
  std::string Bezeichnung;
  double Kurs = 0;
  std::int64_t Verhaeltnis = 0;
  std::int64_t Rundung = 0;
  std::string ErstelltAm;
  std::string ErstelltVon;
  std::string GeaendertAm;
  std::string GeaendertVon;
  void WriteJson(json::Writer& w) const;
};

/// An ERP article (body of "LAG/Artikel"; nested in every document position). Prices and
/// the weight are texts, passed on as the shop scraper produced them.
struct Artikel {
  std::string ArtikelNr;
  std::string Bezeichnung1;
  std::string Bezeichnung2;
  std::string Bezeichnung3;
  std::string Bezeichnung4;
  std::string Bezeichnung5;
  std::string Verkaufspreis1;
  proffix::Steuercode Steuercode1;
  std::string Gewicht;
  std::string ExterneNotizen;
  Einheit EinheitLager;
  Einheit EinheitRechnung;
  std::string Einkaufspreis;
  proffix::Waehrung Waehrung;
  Konto Ertragskonto;
  proffix::Steuercode Steuercode;
  bool KeinBestand = false;
  void WriteJson(json::Writer& w) const;
  /// Whether a member is written, by its name and whether it is empty (a member holding a
  /// record never is).
  using MemberChoice = std::function<bool(std::string_view name, bool empty)>;
  /// Writes the members the choice takes, in the order above; WriteJson(w) takes those not
  /// empty.
  void WriteJson(json::Writer& w, const MemberChoice& write) const;
};

/// One position of a document.
struct DokPositionen {
  std::int64_t PositionNr = 0;
  proffix::Artikel Artikel;
  double Menge = 0;
  std::int64_t Positionstyp = 0;  ///< 1 article position, 2 free position
  bool Rechnen = false;
  bool GesamtrabattVerbuchungAufteilen = false;
  std::string Bezeichnung1;
  std::string Bezeichnung2;
  std::string Bezeichnung3;
  std::string Bezeichnung4;
  std::string Bezeichnung5;
  double PreisFW = 0;
  std::string ExterneNotizen;
  std::string InterneNotizen;
  std::string Gewicht;
  std::string EinkaufspreisSW;
  Konto Ertragskonto;
  proffix::Steuercode Steuercode;
  proffix::Steuercode Steuercode1;
  std::string Einkaufspreis;
  void WriteJson(json::Writer& w) const;
};

/// The document sent to "AUF/Dokument".
struct ProDokument {
  proffix::Adresse Adresse;
  std::string Datum;  ///< "YYYY-MM-DD hh:mm:ss"
  proffix::Dokumenttyp Dokumenttyp;
  proffix::Kondition Kondition;
  proffix::Lieferart Lieferart;
  std::vector<DokPositionen> Positionen;
  void WriteJson(json::Writer& w) const;
};

/// The compact JSON text of a record.
template <typename R>
std::string ToJson(const R& record) {
  json::Writer w;
  record.WriteJson(w);
  return w.Take();
}

/// Decodes one JSON object into a record (see the decoding rules above).
Error Decode(const erprest::decode::Json& value, Kondition& out);
Error Decode(const erprest::decode::Json& value, Konto& out);
Error Decode(const erprest::decode::Json& value, Lieferart& out);
Error Decode(const erprest::decode::Json& value, Steuercode& out);
Error Decode(const erprest::decode::Json& value, Datenbank& out);
Error Decode(const erprest::decode::Json& value, Dokumenttyp& out);
Error Decode(const erprest::decode::Json& value, Einheit& out);
Error Decode(const erprest::decode::Json& value, Adresse& out);
Error Decode(const erprest::decode::Json& value, Waehrung& out);
Error Decode(const erprest::decode::Json& value, Artikel& out);
Error Decode(const erprest::decode::Json& value, DokPositionen& out);
Error Decode(const erprest::decode::Json& value, ProDokument& out);

/// Decodes a JSON text holding one record.
template <typename R>
Error DecodeJson(std::string_view text, R& out) {
  auto [value, err] = erprest::decode::Parse(text);
  if (err) return err;
  return Decode(value, out);
}

/// Decodes a JSON text that must be an array of objects. A text that is not JSON or not an
/// array gives no records; an element of the wrong shape or a member of the wrong type gives
/// an error with the records decoded all the same.
template <typename R>
Result<std::vector<R>> DecodeList(std::string_view text, std::string_view type) {
  std::vector<R> out;
  auto [value, err] = erprest::decode::Parse(text);
  if (err) return {out, err};
  if (!value.is_array()) {
    return {out, Error("json: cannot unmarshal " + erprest::decode::TypeName(value) +
                       " into value of type []" + std::string(type))};
  }
  Error first;
  for (const auto& element : value) {
    R record{};
    Error e;
    if (!element.is_object()) {
      e = Error("json: cannot unmarshal " + erprest::decode::TypeName(element) +
                " into value of type " + std::string(type));
    } else {
      e = Decode(element, record);
      out.push_back(std::move(record));
    }
    if (e && !first) first = e;
  }
  return {std::move(out), first};
}

/// What a write to the ERP gives: the number the record is stored under (empty after an
/// error), the status of the answer and the error.
struct WriteResult {
  std::string number;
  int status = 0;
  Error error;
};

}  // namespace orvandel::proffix
