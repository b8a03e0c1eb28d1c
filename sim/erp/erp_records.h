// The records of the fake ERP as the ERP keeps and answers them, not as they were written:
// decimals as numbers, each reference to a master table (currency, unit, tax code, account,
// address, document type, condition, delivery method) with its own members, and the members
// the server keeps itself (who created and changed a record, and when). Internal to the fake.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvandel::sim::erp_records {

using Json = nlohmann::ordered_json;

/// One entry of an error answer's "Fields".
struct FieldError {
  std::string reason;
  std::string name;
  std::string message;
};

/// The master tables the references point into, each by its key as text.
struct MasterData {
  std::map<std::string, Json> currencies;  ///< WaehrungNr
  std::map<std::string, Json> units;       ///< EinheitNr
  std::map<std::string, Json> tax_codes;   ///< SteuercodeNr
  std::map<std::string, Json> accounts;    ///< KontoNr
};

/// The members of an article, in the order the ERP answers them.
extern const std::vector<std::string_view> kArticleMembers;

/// The currencies, units, tax codes and accounts of the sample data.
MasterData SampleMasterData();

/// The member of an object by name, case ignored; nullptr when missing.
const Json* Member(const Json& object, std::string_view name);

/// A text member's value, a number's JSON text, "" for null.
std::string TextOf(const Json& value);

/// The moment as the ERP writes it: local time "YYYY-MM-DD hh:mm:ss".
std::string Now();

/// The article as the ERP keeps it after the body was written: over the stored article for
/// an update (members not in the body stay), else new. Members named as the ERP spells them,
/// decimals as numbers, references with their master record's members (null when the body
/// names no key), the server's members stamped with user and the time. A reference to a key
/// the master table lacks, or a decimal that is no number, adds a field error.
Json StoredArticle(const Json& body, const Json* stored, const MasterData& master,
                   const std::string& user, std::vector<FieldError>& errors);

/// What an update that resets the members it leaves out starts from: the stored article
/// with every member unset as in a new one, its creation (ErstelltAm, ErstelltVon) kept.
Json ResetArticle(const Json& stored);

}  // namespace orvandel::sim::erp_records
