// A list of web-shop articles becomes one new ERP document for a chosen address and type,
// with article positions (referring to the article master) or free positions (carrying
// the article's texts, price and weight), and is posted to "AUF/Dokument".
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "alltron/alltron.h"
#include "base/error.h"
#include "proffix/records.h"

namespace orvandel::proffix {

/// The document date: local time as "YYYY-MM-DD HH:MM:SS".
std::string FormatDatum(std::time_t when);

/// Reads a text as a decimal number: optional sign, digits, optional point and digits,
/// optional exponent, nothing else (no blanks, no separators); none for any other text and
/// for a value out of range.
std::optional<double> ReadDecimal(std::string_view text);
/// ReadDecimal, with 0 for a text that is not a number (the price of a free position).
double ParseDecimal(std::string_view text);

/// The document with one article position per article (10, 20, 30, ...), each referring
/// to the article's number with the article's quantity.
ProDokument CastToOfferteArtikel(const std::vector<alltron::ArtikelAlltron>& articles,
                                 std::string_view dokumenttyp, std::int64_t adressnr,
                                 std::time_t when = std::time(nullptr));
/// The document with one free position per article, quantity 1, carrying the mapped
/// article's descriptions, price, weight and purchase price.
ProDokument CastToOfferteFreePosition(const std::vector<alltron::ArtikelAlltron>& articles,
                                      std::string_view dokumenttyp, std::int64_t adressnr,
                                      std::time_t when = std::time(nullptr));

/// Connects with the module "AUF", posts the document and logs out: the new document's
/// number (empty after an error), the status (201 on success) and the error. A failed
/// connect prints its error on a line and the post then reports its own failure.
WriteResult CreateDocument(const std::vector<alltron::ArtikelAlltron>& articles,
                           std::string_view dokumenttyp, std::int64_t adressnr,
                           bool free_positions);
/// CreateDocument for a document already put together.
WriteResult PostDocument(const ProDokument& doc);

}  // namespace orvandel::proffix
