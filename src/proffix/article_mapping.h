// A web-shop article becomes an ERP article: the name is the first description line, the
// short description is split at its commas into the four further lines, prices and weight
// are taken over as text, units, currency, tax code and revenue account come from the
// configured defaults. ReadArtikel asks the article master for it, CreateArtikel and
// UpdateArtikel (or UpdateArtikelMembers, UpdateArtikelKeeping) write it there; an update writes
// the four further lines as a set, so a line the shortened text no longer fills is cleared.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "alltron/alltron.h"
#include "base/error.h"
#include "erprest/client.h"
#include "proffix/records.h"

namespace orvandel::proffix {

/// Numbered lines (counted from 1); a line that received nothing is absent.
using Lines = std::map<int, std::string>;

/// Splits text at every comma into lines of at most the limit in bytes (the maximum when it
/// lies in 60..99, else 99). Each part is trimmed and followed by ","; a part that does not
/// fit behind the current line starts the next line, so an overlong part stands alone.
Lines BeautifyBezeichnung(std::string_view text, long long maximum);

/// The ERP article for a web-shop article, with the configured default tax code and
/// revenue account (read afresh at every call). A short description not read from the page
/// leaves the four further lines empty.
Artikel CastAlltronArtikel(const alltron::ArtikelAlltron& article);

/// One member an update would change, with the stored and the new value as a person reads
/// them (a price as "1189.50", a reference by its key, "(leer)" for nothing).
struct FieldChange {
  std::string field;
  std::string before;
  std::string after;
};

/// What writing the named members of the article would change in the article the ERP
/// answered (its JSON object text), in the order named. Members count by what they mean:
/// references (currency, units, tax codes, account) by their key, prices and weight by
/// value, texts as written; a member the ERP holds nothing for reads as empty, and members
/// not named never count. An error when the answer is not a JSON object.
Result<std::vector<FieldChange>> ArticleChanges(std::string_view stored, const Artikel& wanted,
                                                const std::vector<std::string>& members);

/// The result of a post that creates a record: the number from the answer's Location header
/// (empty after an error, whose report has read the body already), the status, the error.
WriteResult PostResult(const Result<erprest::Answer>& posted);

/// The further description lines. They are cut from one text of the shop, so an update
/// writes them as a set: a line the text no longer fills is sent as empty text and the ERP
/// clears it. Every other member is written only when it holds a value: an empty name,
/// price or weight means the page did not give it, and the ERP's value is kept.
inline const std::vector<std::string> kDescriptionLines = {"Bezeichnung2", "Bezeichnung3",
                                                           "Bezeichnung4", "Bezeichnung5"};

/// The JSON members of the article that hold a value, as a create writes them: all of them,
/// or only those named in only (and "ArtikelNr") when only is not empty; in the order the
/// article writes them.
std::vector<std::string> WrittenMembers(const Artikel& article,
                                        const std::vector<std::string>& only);
/// The JSON members an update writes: as WrittenMembers, and the description lines even
/// when empty (all four, or those named in only).
std::vector<std::string> UpdatedMembers(const Artikel& article,
                                        const std::vector<std::string>& only);

/// What the ERP answered for "LAG/Artikel/<nr>" read with the named members: status 200 and
/// the stored members' JSON object text when it holds the number, else the status (0 when
/// nothing came back) and the error.
struct StoredArtikel {
  int status = 0;
  std::string body;
  Error error;
};
/// The members an existence check reads: few, as only the answer's status counts.
inline const std::vector<std::string> kExistenceMembers = {"ArtikelNr", "EinheitLager",
                                                           "EinheitRechnung"};
/// Every member an article writes, in the order it writes them.
const std::vector<std::string>& ArticleMembers();
/// Reads the article "LAG/Artikel/<nr>" (number path-escaped) with "Fields" the members
/// joined by commas.
StoredArtikel ReadArtikel(const erprest::Client& client, const std::string& artikel_nr,
                          const std::vector<std::string>& members);

/// Posts a new article to "LAG/Artikel": the number the ERP stored it under (empty after an
/// error), the status (201 on success) and the error.
WriteResult CreateArtikel(const erprest::Client& client, const Artikel& article);
/// Overwrites the article "LAG/Artikel/<ArtikelNr>" (number path-escaped) with the members
/// UpdatedMembers names: its number (empty after an error), the status (204 on success) and
/// the error.
WriteResult UpdateArtikel(const erprest::Client& client, const Artikel& article);
/// Overwrites only the named members of the article (see UpdatedMembers), an empty one with
/// empty text. Answers as UpdateArtikel.
WriteResult UpdateArtikelMembers(const erprest::Client& client, const Artikel& article,
                                 const std::vector<std::string>& members);
/// Overwrites the named members of the article (see UpdatedMembers) and sends every other
/// member of ArticleMembers back as the ERP holds it (stored: its answer to a read of them; a
/// reference by its key alone, a member it holds nothing for left out). So the update changes
/// the named members only, whether the ERP keeps the members a body leaves out or resets them.
/// Answers as UpdateArtikel; an error without a request when stored is no JSON object.
WriteResult UpdateArtikelKeeping(const erprest::Client& client, const Artikel& article,
                                 const std::vector<std::string>& members, std::string_view stored);

}  // namespace orvandel::proffix
