// Inside the configuration store: the two layers (read from the file, set by the program),
// their merge, the text form of entries and the handling of the protected secrets. Only the
// configurator's own sources include this header.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvandel::configurator::store {

/// The dotted key in the store's form (lower case).
std::string NormalizeKey(std::string_view key);

/// True for the three entries kept protected in the file.
bool IsSecretKey(std::string_view normalized_key);

/// True when the file layer holds a secret in its protected form.
bool HasProtectedSecret();

/// Replaces the layer read from the file by this object (names lower-cased, nested too).
void LoadFileLayer(const nlohmann::json& object);
/// Empties the layer read from the file.
void ClearFileLayer();

/// Both layers merged; secrets as held (plain, or protected as read from the file).
nlohmann::json Merged();
/// The merged object as it goes to the file: plain secrets protected.
nlohmann::json ForWriting();

/// The value at the dotted key in the merged store, when present.
std::optional<nlohmann::json> Lookup(std::string_view normalized_key);

/// Text form of a value: texts unchanged, numbers in shortest decimal form, booleans
/// "true"/"false", anything else empty. A protected secret is opened first (empty when it
/// cannot be opened).
std::string TextOf(std::string_view normalized_key, const nlohmann::json& value);

/// Integer form of a value: numbers (fraction dropped) and decimal texts; anything else 0.
std::int64_t IntegerOf(const nlohmann::json& value);

/// A signed decimal integer: an optional "+" or "-", then digits only, within 64 bits ("-42"
/// gives -42; "", "4 2", "0x10" and "9223372036854775808" give nothing).
std::optional<std::int64_t> ParseInt10(std::string_view text);

/// Renders the object in the file's layout: names in ascending byte order, two-blank
/// indent, null members left out, no line feed at the end.
std::string Render(const nlohmann::json& object);

}  // namespace orvandel::configurator::store
