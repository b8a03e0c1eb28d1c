// Reading JSON from the ERP: members are matched to fields by name without regard to case
// (the last of several matching members wins), members without a field are ignored, null
// leaves a field as it is, and a value of the wrong type is an error that does not stop the
// other fields from being read.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/text.h"

namespace orvandel::erprest::decode {

using Json = nlohmann::ordered_json;

/// Parses a JSON text; a syntax error (empty text included) is an error value.
Result<Json> Parse(std::string_view text);

/// The member of an object by name, case ignored (the last of several wins); nullptr when the
/// value is no object or has no such member.
const Json* Member(const Json& object, std::string_view name);

/// The JSON type name used in error texts ("string", "number", "object", ...).
std::string TypeName(const Json& value);

/// Reads a value into a field; "where" names the field in the error text ("Adresse.Name").
Error ReadString(const Json& value, std::string_view where, std::string& out);
Error ReadInt(const Json& value, std::string_view where, std::int64_t& out);
Error ReadDouble(const Json& value, std::string_view where, double& out);
Error ReadBool(const Json& value, std::string_view where, bool& out);

/// One field of a record: its JSON member name and how a value is read into it.
template <typename R>
struct Field {
  std::string_view name;
  std::function<Error(const Json& value, R& record)> read;
};

/// Reads a JSON object into a record through its field table. null leaves the record as it
/// is; any other non-object is an error. Returns the first error met.
template <typename R>
Error ReadObject(const Json& value, std::string_view type, const std::vector<Field<R>>& fields,
                 R& record) {
  if (value.is_null()) return {};
  if (!value.is_object()) {
    return Error("json: cannot unmarshal " + TypeName(value) + " into value of type " +
                 std::string(type));
  }
  Error first;
  for (const auto& [key, member] : value.items()) {
    for (const auto& field : fields) {
      if (!text::EqualsIgnoringAsciiCase(key, field.name)) continue;
      Error err = field.read(member, record);
      if (err && !first) first = err;
      break;
    }
  }
  return first;
}

/// Reads a JSON array of objects. Anything but an array is an error with no records; an
/// element that is not an object is skipped with an error.
template <typename R>
Result<std::vector<R>> ReadList(const Json& value, std::string_view type,
                                const std::vector<Field<R>>& fields) {
  std::vector<R> out;
  if (!value.is_array()) {
    return {out, Error("json: cannot unmarshal " + TypeName(value) + " into value of type []" +
                       std::string(type))};
  }
  Error first;
  for (const auto& element : value) {
    if (!element.is_object()) {
      if (!first) {
        first = Error("json: cannot unmarshal " + TypeName(element) + " into value of type " +
                      std::string(type));
      }
      continue;
    }
    R record{};
    Error err = ReadObject(element, type, fields, record);
    if (err && !first) first = err;
    out.push_back(std::move(record));
  }
  return {std::move(out), first};
}

}  // namespace orvandel::erprest::decode
