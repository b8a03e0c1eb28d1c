// The fake ERP's answers and its list reads: the JSON and error answers every endpoint gives,
// the filter syntax, the members a read picks ("Fields"), the pages ("Limit", "Offset") with
// the count of the matching records in the "pxmetadata" header, and the article list, which
// pages through the articles in the order of their numbers. Internal to the fake.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "sim/erp/erp_records.h"
#include "sim/erp/http_server.h"

namespace orvandel::sim::erp_lists {

using Json = erp_records::Json;

/// The JSON text of a value (invalid UTF-8 replaced).
std::string Dump(const Json& value);
/// An answer with a JSON body.
HttpReply JsonReply(int status, const Json& body);
/// An error answer in the ERP's shape: {"Type","Message","Fields":[{"Reason","Name","Message"}]}.
HttpReply ErrorReply(int status, const std::string& type, const std::string& message,
                     const std::vector<erp_records::FieldError>& fields = {});

/// The members named (case ignored) of a record; all of it when none are named.
Json SelectFields(const Json& row, const std::vector<std::string>& fields);
/// The member names of the request's "Fields" values, split at the commas.
std::vector<std::string> FieldsParam(const HttpRequest& req);

/// A page of the rows that match the request's "Filter" (over the known members), from
/// "Offset" (default 0), at most "Limit" (default: all), with "Fields" picked; the header
/// "pxmetadata" carries {"FilteredCount": the matching rows}, and with total set also
/// "TotalCount": all rows. A filter, limit or offset the ERP cannot read is refused with 400.
HttpReply ListReply(const HttpRequest& req, const std::vector<const Json*>& rows,
                    const std::vector<std::string>& known, bool total = false);
HttpReply ListReply(const HttpRequest& req, const std::vector<Json>& rows,
                    const std::vector<std::string>& known);

/// "GET LAG/Artikel": the articles (number and record, in any order) as a list read, in the
/// byte order of their numbers, so that pages read one after the other neither skip nor
/// repeat an article while the articles are only changed. Every member of an article and the
/// server's own (ErstelltAm, ...) can be filtered on.
HttpReply ArticleList(const HttpRequest& req,
                      const std::vector<std::pair<std::string, Json>>& articles);

}  // namespace orvandel::sim::erp_lists
