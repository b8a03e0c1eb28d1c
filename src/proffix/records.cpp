/*
 * Translates the ERP records to JSON and back. Each record type has a WriteJson member and a
 * Decode overload that use the same JSON names, and a nested record is handed to its own type's
 * function. On the way out, small helpers settle whether an empty or zero value appears at all. On
 * the way in, a static table pairs each JSON name with a reader for one member, and ReadObject
 * works through that table. A new member therefore needs an entry on both sides.
 */
#include "proffix/records.h"

namespace orvandel::proffix {

namespace {

namespace d = erprest::decode;
using Json = d::Json;

// --- encoding helpers ----------------------------------------------------------------------

void OmitEmpty(json::Writer& w, std::string_view key, const std::string& value) {
  // The test has to come before the key is written, because a key without a value would leave the
  // object malformed.
  if (value.empty()) return;
  w.Key(key);
  w.String(value);
}

void OmitEmpty(json::Writer& w, std::string_view key, std::int64_t value) {
  // Zero stands for "not set", so a 0 that is meant as a value cannot be sent through this helper.
  if (value == 0) return;
  w.Key(key);
  w.Int(value);
}

void OmitEmptyDouble(json::Writer& w, std::string_view key, double value) {
  // Negative zero compares equal to 0 and is left out too; NaN does not and would reach the
  // writer.
  if (value == 0) return;
  w.Key(key);
  w.Double(value);
}

void OmitEmpty(json::Writer& w, std::string_view key, bool value) {
  // Only true is ever written, so the receiver cannot tell a false from a flag that was never set.
  if (!value) return;
  w.Key(key);
  w.Bool(value);
}

// Writes the key whatever the record holds. If the record omits all its members, an empty object
// remains: a Kondition with number 0 gives "Kondition":{}.
template <typename R>
void Always(json::Writer& w, std::string_view key, const R& record) {
  w.Key(key);
  record.WriteJson(w);
}

// --- decoding helpers ----------------------------------------------------------------------

template <typename R>
d::Field<R> Text(std::string_view type, std::string_view name, std::string R::*member) {
  // The label, such as "Artikel.Gewicht", is joined once when the table is built and owned by the
  // lambda, so it does not depend on the views passed in. The member pointer picks the target in
  // whichever record is being decoded.
  return {name, [where = std::string(type) + "." + std::string(name), member](const Json& v, R& r) {
            return d::ReadString(v, where, r.*member);
          }};
}

template <typename R>
d::Field<R> Int(std::string_view type, std::string_view name, std::int64_t R::*member) {
  return {name, [where = std::string(type) + "." + std::string(name), member](const Json& v, R& r) {
            return d::ReadInt(v, where, r.*member);
          }};
}

// The helper has to fit the C++ member: Kurs, Menge and PreisFW are doubles and come through here,
// while amounts held as strings, such as Einkaufspreis, use Text. A mismatch does not compile,
// because the member pointer's type is fixed.
template <typename R>
d::Field<R> Real(std::string_view type, std::string_view name, double R::*member) {
  return {name, [where = std::string(type) + "." + std::string(name), member](const Json& v, R& r) {
            return d::ReadDouble(v, where, r.*member);
          }};
}

template <typename R>
d::Field<R> Flag(std::string_view type, std::string_view name, bool R::*member) {
  return {name, [where = std::string(type) + "." + std::string(name), member](const Json& v, R& r) {
            return d::ReadBool(v, where, r.*member);
          }};
}

template <typename R, typename N>
d::Field<R> Nested(std::string_view name, N R::*member) {
  // The type of the member selects the Decode overload, so no type label is passed. Labels inside
  // start at the nested type: the number within an article's Steuercode1 is labelled
  // "Steuercode.SteuercodeNr", with no mention of Artikel.
  return {name, [member](const Json& v, R& r) { return Decode(v, r.*member); }};
}

}  // namespace

// --- encoding ------------------------------------------------------------------------------

void Kondition::WriteJson(json::Writer& w) const {
  w.BeginObject();
  // This number is an integer, so 0 is what leaves the object empty; in Konto, Lieferart and
  // Steuercode it is an empty string.
  OmitEmpty(w, "KonditionNr", KonditionNr);
  w.EndObject();
}

void Konto::WriteJson(json::Writer& w) const {
  w.BeginObject();
  OmitEmpty(w, "KontoNr", KontoNr);
  w.EndObject();
}

void Lieferart::WriteJson(json::Writer& w) const {
  w.BeginObject();
  OmitEmpty(w, "LieferartNr", LieferartNr);
  w.EndObject();
}

void Steuercode::WriteJson(json::Writer& w) const {
  w.BeginObject();
  OmitEmpty(w, "SteuercodeNr", SteuercodeNr);
  w.EndObject();
}

void Datenbank::WriteJson(json::Writer& w) const {
  w.BeginObject();
  OmitEmpty(w, "Name", Name);
  // Bezeichnung travels under the key "Strasse", the same key Decode reads, so a written record
  // reads back unchanged. Changing one side alone would lose the text.
  OmitEmpty(w, "Strasse", Bezeichnung);
  w.EndObject();
}

void Dokumenttyp::WriteJson(json::Writer& w) const {
  w.BeginObject();
  // Written even when empty, unlike Bezeichnung below, so a document's "Dokumenttyp" object has
  // this key in every case.
  w.Key("DokumenttypNr");
  w.String(DokumenttypNr);
  OmitEmpty(w, "Bezeichnung", Bezeichnung);
  w.EndObject();
}

void Einheit::WriteJson(json::Writer& w) const {
  w.BeginObject();
  OmitEmpty(w, "EinheitNr", EinheitNr);
  OmitEmpty(w, "Bezeichnung", Bezeichnung);
  OmitEmpty(w, "Abkuerzung", Abkuerzung);
  w.EndObject();
}

void Adresse::WriteJson(json::Writer& w) const {
  w.BeginObject();
  // The JSON key has a capital N where the member has a small one; the table in Decode uses the
  // same key.
  OmitEmpty(w, "AdressNr", Adressnr);
  OmitEmpty(w, "Name", Name);
  OmitEmpty(w, "Vorname", Vorname);
  OmitEmpty(w, "Strasse", Strasse);
  OmitEmpty(w, "PLZ", PLZ);
  OmitEmpty(w, "Ort", Ort);
  w.EndObject();
}

// Nothing is omitted here: a Waehrung that was never filled still writes all nine members, with
// its empty strings and zeros. Any Artikel written with its "Waehrung" carries them along.
void Waehrung::WriteJson(json::Writer& w) const {
  w.BeginObject();
  w.Key("WaehrungNr");
  w.String(WaehrungNr);
  w.Key("Bezeichnung");
  w.String(Bezeichnung);
  w.Key("Kurs");
  w.Double(Kurs);
  w.Key("Verhaeltnis");
  w.Int(Verhaeltnis);
  w.Key("Rundung");
  w.Int(Rundung);
  w.Key("ErstelltAm");
  w.String(ErstelltAm);
  w.Key("ErstelltVon");
  w.String(ErstelltVon);
  w.Key("GeaendertAm");
  w.String(GeaendertAm);
  w.Key("GeaendertVon");
  w.String(GeaendertVon);
  w.EndObject();
}

// The plain form drops empty strings and a false KeinBestand. The nested records stay, because the
// other overload reports them as not empty.
void Artikel::WriteJson(json::Writer& w) const {
  WriteJson(w, [](std::string_view, bool empty) { return !empty; });
}

// Offers each member to the callback in a fixed order, with its key and whether it is empty, and
// writes the ones the callback accepts. Emptiness is only a hint: a caller can send an empty
// string on purpose or hold back a filled one, which the Omit helpers do not allow.
void Artikel::WriteJson(json::Writer& w, const MemberChoice& write) const {
  const auto text = [&](std::string_view key, const std::string& value) {
    if (!write(key, value.empty())) return;
    w.Key(key);
    w.String(value);
  };
  // Records are offered as not empty without a look inside, so an Einheit with no values goes out
  // as an empty object unless the callback refuses its key.
  const auto record = [&](std::string_view key, const auto& value) {
    if (write(key, false)) Always(w, key, value);
  };
  w.BeginObject();
  text("ArtikelNr", ArtikelNr);
  text("Bezeichnung1", Bezeichnung1);
  text("Bezeichnung2", Bezeichnung2);
  text("Bezeichnung3", Bezeichnung3);
  text("Bezeichnung4", Bezeichnung4);
  text("Bezeichnung5", Bezeichnung5);
  text("Verkaufspreis1", Verkaufspreis1);
  record("Steuercode1", Steuercode1);
  text("Gewicht", Gewicht);
  text("ExterneNotizen", ExterneNotizen);
  record("EinheitLager", EinheitLager);
  record("EinheitRechnung", EinheitRechnung);
  text("Einkaufspreis", Einkaufspreis);
  record("Waehrung", Waehrung);
  record("Ertragskonto", Ertragskonto);
  record("Steuercode", Steuercode);
  // False counts as empty here, hence the negation. A callback that accepts the key anyway gets an
  // explicit false into the JSON.
  if (write("KeinBestand", !KeinBestand)) {
    w.Key("KeinBestand");
    w.Bool(KeinBestand);
  }
  w.EndObject();
}

void DokPositionen::WriteJson(json::Writer& w) const {
  w.BeginObject();
  OmitEmpty(w, "PositionNr", PositionNr);
  // This uses the plain form of Artikel, so a position that sets just ArtikelNr still sends the
  // article's nested objects, among them the complete Waehrung.
  Always(w, "Artikel", Artikel);
  // A quantity of 0 is left out, not sent as 0.
  OmitEmptyDouble(w, "Menge", Menge);
  OmitEmpty(w, "Positionstyp", Positionstyp);
  OmitEmpty(w, "Rechnen", Rechnen);
  OmitEmpty(w, "GesamtrabattVerbuchungAufteilen", GesamtrabattVerbuchungAufteilen);
  OmitEmpty(w, "Bezeichnung1", Bezeichnung1);
  OmitEmpty(w, "Bezeichnung2", Bezeichnung2);
  OmitEmpty(w, "Bezeichnung3", Bezeichnung3);
  OmitEmpty(w, "Bezeichnung4", Bezeichnung4);
  OmitEmpty(w, "Bezeichnung5", Bezeichnung5);
  OmitEmptyDouble(w, "PreisFW", PreisFW);
  OmitEmpty(w, "ExterneNotizen", ExterneNotizen);
  OmitEmpty(w, "InterneNotizen", InterneNotizen);
  OmitEmpty(w, "Gewicht", Gewicht);
  OmitEmpty(w, "EinkaufspreisSW", EinkaufspreisSW);
  // These three objects are written for every position, as {} when their numbers are empty, while
  // the strings and numbers around them vanish when unset.
  Always(w, "Ertragskonto", Ertragskonto);
  Always(w, "Steuercode", Steuercode);
  Always(w, "Steuercode1", Steuercode1);
  OmitEmpty(w, "Einkaufspreis", Einkaufspreis);
  w.EndObject();
}

void ProDokument::WriteJson(json::Writer& w) const {
  w.BeginObject();
  Always(w, "Adresse", Adresse);
  OmitEmpty(w, "Datum", Datum);
  Always(w, "Dokumenttyp", Dokumenttyp);
  Always(w, "Kondition", Kondition);
  Always(w, "Lieferart", Lieferart);
  // Without positions the key is missing altogether, not an empty array. Otherwise the array keeps
  // the order of the vector, whatever the position numbers say.
  if (!Positionen.empty()) {
    w.Key("Positionen");
    w.BeginArray();
    for (const auto& p : Positionen) p.WriteJson(w);
    w.EndArray();
  }
  w.EndObject();
}

// --- decoding ------------------------------------------------------------------------------

Error Decode(const Json& value, Kondition& out) {
  // As in every Decode here, the table is a function-local static: the language builds it on the
  // first call, once even if several threads arrive together, and later calls only read it.
  static const std::vector<d::Field<Kondition>> fields = {
      Int<Kondition>("Kondition", "KonditionNr", &Kondition::KonditionNr)};
  return d::ReadObject(value, "Kondition", fields, out);
}

Error Decode(const Json& value, Konto& out) {
  static const std::vector<d::Field<Konto>> fields = {
      Text<Konto>("Konto", "KontoNr", &Konto::KontoNr)};
  return d::ReadObject(value, "Konto", fields, out);
}

Error Decode(const Json& value, Lieferart& out) {
  static const std::vector<d::Field<Lieferart>> fields = {
      Text<Lieferart>("Lieferart", "LieferartNr", &Lieferart::LieferartNr)};
  return d::ReadObject(value, "Lieferart", fields, out);
}

Error Decode(const Json& value, Steuercode& out) {
  static const std::vector<d::Field<Steuercode>> fields = {
      Text<Steuercode>("Steuercode", "SteuercodeNr", &Steuercode::SteuercodeNr)};
  return d::ReadObject(value, "Steuercode", fields, out);
}

Error Decode(const Json& value, Datenbank& out) {
  // The record's description is filled from "Strasse" only; "Bezeichnung" has no field.
  static const std::vector<d::Field<Datenbank>> fields = {
      Text<Datenbank>("Datenbank", "Name", &Datenbank::Name),
      Text<Datenbank>("Datenbank", "Strasse", &Datenbank::Bezeichnung)};
  return d::ReadObject(value, "Datenbank", fields, out);
}

Error Decode(const Json& value, Dokumenttyp& out) {
  static const std::vector<d::Field<Dokumenttyp>> fields = {
      Text<Dokumenttyp>("Dokumenttyp", "DokumenttypNr", &Dokumenttyp::DokumenttypNr),
      Text<Dokumenttyp>("Dokumenttyp", "Bezeichnung", &Dokumenttyp::Bezeichnung)};
  return d::ReadObject(value, "Dokumenttyp", fields, out);
}

Error Decode(const Json& value, Einheit& out) {
  static const std::vector<d::Field<Einheit>> fields = {
      Text<Einheit>("Einheit", "EinheitNr", &Einheit::EinheitNr),
      Text<Einheit>("Einheit", "Bezeichnung", &Einheit::Bezeichnung),
      Text<Einheit>("Einheit", "Abkuerzung", &Einheit::Abkuerzung)};
  return d::ReadObject(value, "Einheit", fields, out);
}

Error Decode(const Json& value, Adresse& out) {
  // PLZ is read as text, which keeps a leading zero that an integer would lose; the address number
  // is the one integer.
  static const std::vector<d::Field<Adresse>> fields = {
      Int<Adresse>("Adresse", "AdressNr", &Adresse::Adressnr),
      Text<Adresse>("Adresse", "Name", &Adresse::Name),
      Text<Adresse>("Adresse", "Vorname", &Adresse::Vorname),
      Text<Adresse>("Adresse", "Strasse", &Adresse::Strasse),
      Text<Adresse>("Adresse", "PLZ", &Adresse::PLZ),
      Text<Adresse>("Adresse", "Ort", &Adresse::Ort)};
  return d::ReadObject(value, "Adresse", fields, out);
}

Error Decode(const Json& value, Waehrung& out) {
  // Kurs is the only fractional member. ErstelltAm and GeaendertAm are taken over as text and are
  // not checked to be dates.
  static const std::vector<d::Field<Waehrung>> fields = {
      Text<Waehrung>("Waehrung", "WaehrungNr", &Waehrung::WaehrungNr),
      Text<Waehrung>("Waehrung", "Bezeichnung", &Waehrung::Bezeichnung),
      Real<Waehrung>("Waehrung", "Kurs", &Waehrung::Kurs),
      Int<Waehrung>("Waehrung", "Verhaeltnis", &Waehrung::Verhaeltnis),
      Int<Waehrung>("Waehrung", "Rundung", &Waehrung::Rundung),
      Text<Waehrung>("Waehrung", "ErstelltAm", &Waehrung::ErstelltAm),
      Text<Waehrung>("Waehrung", "ErstelltVon", &Waehrung::ErstelltVon),
      Text<Waehrung>("Waehrung", "GeaendertAm", &Waehrung::GeaendertAm),
      Text<Waehrung>("Waehrung", "GeaendertVon", &Waehrung::GeaendertVon)};
  return d::ReadObject(value, "Waehrung", fields, out);
}

Error Decode(const Json& value, Artikel& out) {
  // Prices and weight stay text in this record, so they pass through without rounding, and a
  // caller that wants to calculate has to convert them first, as the free positions do with
  // Verkaufspreis1. Steuercode1 and Steuercode are separate members read by the same overload.
  static const std::vector<d::Field<Artikel>> fields = {
      Text<Artikel>("Artikel", "ArtikelNr", &Artikel::ArtikelNr),
      Text<Artikel>("Artikel", "Bezeichnung1", &Artikel::Bezeichnung1),
      Text<Artikel>("Artikel", "Bezeichnung2", &Artikel::Bezeichnung2),
      Text<Artikel>("Artikel", "Bezeichnung3", &Artikel::Bezeichnung3),
      Text<Artikel>("Artikel", "Bezeichnung4", &Artikel::Bezeichnung4),
      Text<Artikel>("Artikel", "Bezeichnung5", &Artikel::Bezeichnung5),
      Text<Artikel>("Artikel", "Verkaufspreis1", &Artikel::Verkaufspreis1),
      Nested<Artikel>("Steuercode1", &Artikel::Steuercode1),
      Text<Artikel>("Artikel", "Gewicht", &Artikel::Gewicht),
      Text<Artikel>("Artikel", "ExterneNotizen", &Artikel::ExterneNotizen),
      Nested<Artikel>("EinheitLager", &Artikel::EinheitLager),
      Nested<Artikel>("EinheitRechnung", &Artikel::EinheitRechnung),
      Text<Artikel>("Artikel", "Einkaufspreis", &Artikel::Einkaufspreis),
      Nested<Artikel>("Waehrung", &Artikel::Waehrung),
      Nested<Artikel>("Ertragskonto", &Artikel::Ertragskonto),
      Nested<Artikel>("Steuercode", &Artikel::Steuercode),
      Flag<Artikel>("Artikel", "KeinBestand", &Artikel::KeinBestand)};
  return d::ReadObject(value, "Artikel", fields, out);
}

Error Decode(const Json& value, DokPositionen& out) {
  using P = DokPositionen;
  // PreisFW is a double although Gewicht and both purchase prices beside it are text, so Real and
  // Text cannot be swapped among them.
  static const std::vector<d::Field<P>> fields = {
      Int<P>("DokPositionen", "PositionNr", &P::PositionNr),
      Nested<P>("Artikel", &P::Artikel),
      Real<P>("DokPositionen", "Menge", &P::Menge),
      Int<P>("DokPositionen", "Positionstyp", &P::Positionstyp),
      Flag<P>("DokPositionen", "Rechnen", &P::Rechnen),
      Flag<P>("DokPositionen", "GesamtrabattVerbuchungAufteilen",
              &P::GesamtrabattVerbuchungAufteilen),
      Text<P>("DokPositionen", "Bezeichnung1", &P::Bezeichnung1),
      Text<P>("DokPositionen", "Bezeichnung2", &P::Bezeichnung2),
      Text<P>("DokPositionen", "Bezeichnung3", &P::Bezeichnung3),
      Text<P>("DokPositionen", "Bezeichnung4", &P::Bezeichnung4),
      Text<P>("DokPositionen", "Bezeichnung5", &P::Bezeichnung5),
      Real<P>("DokPositionen", "PreisFW", &P::PreisFW),
      Text<P>("DokPositionen", "ExterneNotizen", &P::ExterneNotizen),
      Text<P>("DokPositionen", "InterneNotizen", &P::InterneNotizen),
      Text<P>("DokPositionen", "Gewicht", &P::Gewicht),
      Text<P>("DokPositionen", "EinkaufspreisSW", &P::EinkaufspreisSW),
      Nested<P>("Ertragskonto", &P::Ertragskonto),
      Nested<P>("Steuercode", &P::Steuercode),
      Nested<P>("Steuercode1", &P::Steuercode1),
      Text<P>("DokPositionen", "Einkaufspreis", &P::Einkaufspreis)};
  return d::ReadObject(value, "DokPositionen", fields, out);
}

Error Decode(const Json& value, ProDokument& out) {
  using D = ProDokument;
  // Positionen is the only list among the records, so its reader is written out here instead of
  // coming from a helper.
  static const std::vector<d::Field<D>> fields = {
      Nested<D>("Adresse", &D::Adresse),
      Text<D>("ProDokument", "Datum", &D::Datum),
      Nested<D>("Dokumenttyp", &D::Dokumenttyp),
      Nested<D>("Kondition", &D::Kondition),
      Nested<D>("Lieferart", &D::Lieferart),
      {"Positionen", [](const Json& v, D& r) {
         // A null counts as no value: it is no error and leaves the positions already in the
         // record as they are.
         if (v.is_null()) return Error();
         if (!v.is_array()) {
           return Error("json: cannot unmarshal " + d::TypeName(v) +
                        " into field ProDokument.Positionen of type []DokPositionen");
         }
         Error first;
         // Clearing comes after the type checks, so a value of the wrong type leaves the old
         // positions in place, whereas an empty array removes them.
         r.Positionen.clear();
         for (const auto& element : v) {
           DokPositionen p;
           Error e = Decode(element, p);
           // A bad element does not stop the loop. If the second and third of four elements fail,
           // the second one's error is returned.
           if (e && !first) first = e;
           // The element is added even after an error, with whatever was read into it, so the list
           // is as long as the array and the indexes match. A caller that sees an error must not
           // take the list for complete data.
           r.Positionen.push_back(std::move(p));
         }
         return first;
       }}};
  return d::ReadObject(value, "ProDokument", fields, out);
}

}  // namespace orvandel::proffix
