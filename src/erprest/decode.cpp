/*
 * Turns JSON text into values and single JSON values into C++ fields, reporting problems as error
 * values instead of exceptions. Parse is the entry; the Read functions then check the type first
 * and write to the output only when it fits, so a default set beforehand survives a mismatch.
 */
#include "erprest/decode.h"

#include <limits>

namespace orvandel::erprest::decode {

namespace {

Error Mismatch(const Json& value, std::string_view where, std::string_view type) {
  return Error("json: cannot unmarshal " + TypeName(value) + " into field " + std::string(where) +
               " of type " + std::string(type));
}

}  // namespace

// The search runs on after a hit, so {"name":1,"NAME":2} gives 2. The pointer refers into the
// object and is valid only while that object lives unchanged.
const Json* Member(const Json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const Json* found = nullptr;
  for (const auto& [key, value] : object.items()) {
    if (text::EqualsIgnoringAsciiCase(key, name)) found = &value;
  }
  return found;
}

Result<Json> Parse(std::string_view text) {
  try {
    return {Json::parse(text.begin(), text.end()), Error()};
  } catch (const nlohmann::json::exception& e) {
    // The library's messages start with a bracketed id; the rest reads as a plain sentence.
    std::string message = e.what();
    // "[json.exception.parse_error.101] parse error ..." becomes "json: parse error ...".
    if (message.starts_with("[json.exception.")) {
      const auto close = message.find("] ");
      if (close != std::string::npos) message.erase(0, close + 2);
    }
    return {Json(), Error("json: " + message)};
  }
}

std::string TypeName(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::object:
      return "object";
    case Json::value_t::array:
      return "array";
    case Json::value_t::string:
      return "string";
    case Json::value_t::boolean:
      return "bool";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return "number";
    default:
      return "value";
  }
}

Error ReadString(const Json& value, std::string_view where, std::string& out) {
  if (value.is_null()) return {};
  if (!value.is_string()) return Mismatch(value, where, "string");
  out = value.get<std::string>();
  return {};
}

Error ReadInt(const Json& value, std::string_view where, std::int64_t& out) {
  if (value.is_null()) return {};
  // Must come before the signed check, because the library also reports unsigned numbers as
  // integers. 9223372036854775808 is one above the int64 maximum and would wrap to a negative
  // number, so it is refused.
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return Mismatch(value, where, "int64");
    }
    out = static_cast<std::int64_t>(u);
    return {};
  }
  // Numbers written with a fraction or exponent are refused too, even 1.0.
  if (!value.is_number_integer()) return Mismatch(value, where, "int64");
  out = value.get<std::int64_t>();
  return {};
}

Error ReadDouble(const Json& value, std::string_view where, double& out) {
  if (value.is_null()) return {};
  // Whole numbers are accepted as well: 5 is read as 5.0.
  if (!value.is_number()) return Mismatch(value, where, "float64");
  out = value.get<double>();
  return {};
}

Error ReadBool(const Json& value, std::string_view where, bool& out) {
  if (value.is_null()) return {};
  if (!value.is_boolean()) return Mismatch(value, where, "bool");
  out = value.get<bool>();
  return {};
}

}  // namespace orvandel::erprest::decode
