// The process-wide store: two layers of nested JSON objects with lower-case names. A set
// entry replaces the read entry of the same key; every read sees both layers merged.
#include "configurator/store.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

#include "base/console.h"
#include "base/json_writer.h"
#include "base/text.h"
#include "configurator/record.h"
#include "files/secret.h"

namespace orvandel::configurator {

namespace store {

namespace {

using Json = nlohmann::json;

// Full keys in lower case, compared byte by byte with normalized keys. This list decides what is
// sealed on writing and opened on reading. A new entry also wants a line in kSecretNames, or its
// messages show the bare key, and a look at AddressFor, which binds everything outside "alltron."
// to the ERP address.
constexpr std::array<std::string_view, 3> kSecretKeys = {
    "proffix.passwort", "proffix.restapipasswort", "alltron.passwort"};

// The mutex guards the three members below it. It is not recursive, so code that holds it must not
// call a function that locks it again, such as Merged, Lookup or TextOf on a protected secret.
struct Layers {
  std::mutex mu;
  Json read = Json::object();
  Json set = Json::object();
  std::string shop_address;
};

// Built on first use, so the store is ready even for a caller that runs during static
// initialization.
Layers& State() {
  static Layers layers;
  return layers;
}

// Returns at least one part, so callers may use parts.back(): "a.b" gives "a" and "b", an empty
// key gives one empty part, and "a..b" has an empty part in the middle.
std::vector<std::string> SplitKey(std::string_view normalized_key) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const auto dot = normalized_key.find('.', start);
    parts.emplace_back(normalized_key.substr(start, dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

// Lower-cases member names at every level of nested objects; two names that differ only in
// case are merged (objects member by member, otherwise the later one in byte order wins).
Json LowerNames(const Json& value);

// Objects on both sides are merged member by member; in any other case the overlay's value
// replaces the base's, a null included. With base {"a":{"x":1,"y":2}} and overlay {"a":{"y":3}}
// the result is {"a":{"x":1,"y":3}}.
void MergeInto(Json& base, const Json& overlay) {
  for (const auto& [name, value] : overlay.items()) {
    auto it = base.find(name);
    if (it != base.end() && it->is_object() && value.is_object()) {
      MergeInto(*it, value);
    } else {
      base[name] = value;
    }
  }
}

Json LowerNames(const Json& value) {
  if (!value.is_object()) return value;
  Json out = Json::object();
  for (const auto& [name, member] : value.items()) {
    // Each member goes through a one-member object and MergeInto, so that names meeting after
    // lower-casing are joined: {"A":{"x":1},"a":{"y":2}} becomes {"a":{"x":1,"y":2}}. A plain
    // assignment would drop x.
    Json lowered = Json::object();
    lowered[text::ToLower(name)] = LowerNames(member);
    MergeInto(out, lowered);
  }
  return out;
}

// The caller holds the layers' mutex. The set layer goes on top, so a value set by the program
// wins over the one from the file.
Json MergedLocked(const Layers& layers) {
  Json merged = layers.read;
  MergeInto(merged, layers.set);
  return merged;
}

// The pointer leads into root and is valid only as long as root is. Null means that a part is
// missing or that the path runs through a value that is no object.
const Json* Find(const Json& root, std::string_view normalized_key) {
  const Json* node = &root;
  for (const auto& part : SplitKey(normalized_key)) {
    if (!node->is_object()) return nullptr;
    auto it = node->find(part);
    if (it == node->end()) return nullptr;
    node = &*it;
  }
  return node;
}

// Takes no lock, unlike TextOf, so it can be used while the layers' mutex is held. A port stored
// as 8080 and one stored as "8080" give the same text and thus the same address; booleans and
// fractions give an empty text.
std::string TextAt(const Json& root, std::string_view normalized_key) {
  const Json* found = Find(root, normalized_key);
  if (found == nullptr) return std::string();
  if (found->is_string()) return found->get<std::string>();
  if (found->is_number_integer()) return std::to_string(found->get<std::int64_t>());
  if (found->is_number_unsigned()) return std::to_string(found->get<std::uint64_t>());
  return std::string();
}

// Where a secret is sent: the ERP passwords to the ERP address (address and port, as the
// connection joins them), the shop password to the shop.
std::string AddressFor(const Json& merged, const std::string& shop_address,
                       std::string_view normalized_key) {
  if (normalized_key.starts_with("alltron.")) return shop_address;
  // A url "host" with port 80 gives "host:80"; with both entries missing the address is just ":".
  return TextAt(merged, "proffix.url") + ":" + TextAt(merged, "proffix.port");
}

// The associated data of a sealed secret: its entry and its address, so that a value moved
// to another entry, or kept after the address was changed, does not open.
std::string Binding(const Json& merged, const std::string& shop_address,
                    std::string_view normalized_key) {
  // Sealing and opening must produce this text byte for byte. Any change to its wording, or to the
  // way the address is joined, makes secrets already stored in the file fail to open.
  return fmt::format("orvandel secret\nentry: {}\naddress: {}\n", normalized_key,
                     AddressFor(merged, shop_address, normalized_key));
}

struct SecretNames {
  std::string_view key, name, address;
};
constexpr std::array<SecretNames, 3> kSecretNames = {{
    {"proffix.passwort", "PROFFIX-Passwort", "PROFFIX-Adresse"},
    {"proffix.restapipasswort", "REST-API-Passwort", "PROFFIX-Adresse"},
    {"alltron.passwort", "Alltron-Passwort", "Shop-Adresse"},
}};

// Each problem is told once per run, not at every read of the entry.
struct Told {
  std::mutex mu;
  std::vector<std::string> lines;
  std::vector<SecretProblem> problems;  // the same, without tags, for the command line
};

Told& AlreadyTold() {
  static Told told;
  return told;
}

// The tagged line is what duplicates are recognised by, so the same failure with another address
// in its text is told again. The lock is released before the console output.
void ReportOnce(bool error, const std::string& message) {
  const std::string line = (error ? text::TagX() : text::TagWarning()) + message;
  Told& told = AlreadyTold();
  {
    std::lock_guard<std::mutex> lock(told.mu);
    if (std::find(told.lines.begin(), told.lines.end(), line) != told.lines.end()) return;
    told.lines.push_back(line);
    // Trailing line feeds are cut off: "abc\n" has its last other character at index 2, so 3
    // characters are kept. A message of line feeds only gives npos + 1, which is 0, and an empty
    // text.
    told.problems.push_back({error, message.substr(0, message.find_last_not_of('\n') + 1)});
  }
  console::Current().Out() << line << std::flush;
}

// Does not touch the layers' mutex, because ForWriting calls it while holding that mutex. The
// address is therefore passed in by the caller.
void ReportFailure(std::string_view normalized_key, const std::string& address,
                   secret::Failure failure, const Error& err) {
  if (failure == secret::Failure::kUnsafeKey) {
    ReportOnce(true, err.message() + "\n");
    return;
  }
  // A key without an entry in the table is named by the key itself.
  SecretNames names{normalized_key, normalized_key, "Adresse"};
  for (const auto& n : kSecretNames) {
    if (n.key == normalized_key) names = n;
  }
  if (failure == secret::Failure::kNoMatch) {
    ReportOnce(false,
               fmt::format("Das gespeicherte {} passt nicht zu diesem Eintrag oder zur {} {} "
                           "(oder wurde von einem anderen Benutzer geschützt) und wird neu "
                           "abgefragt.\n",
                           names.name, names.address, address));
  } else {
    ReportOnce(false, fmt::format("Das gespeicherte {} lässt sich nicht öffnen ({}) und wird neu "
                                  "abgefragt.\n",
                                  names.name, err.message()));
  }
}

// Fixed notation without an exponent, with the fewest digits that read back as the same double:
// 2.50 gives "2.5" and 1e21 is written out as a 1 with 21 zeros.
std::string ShortestDecimal(double value) {
  char buf[512];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (res.ec != std::errc()) return orvandel::json::Number(value);
  return std::string(buf, res.ptr);
}

// Recurses through the value. The names come out in ascending byte order because nlohmann::json
// keeps object members in a sorted map.
void RenderValue(orvandel::json::Writer& out, const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::object:
      out.BeginObject();
      for (const auto& [name, member] : value.items()) {
        // Only null members of objects are dropped. A null inside an array is written as null by
        // the default branch, so the other elements keep their positions.
        if (member.is_null()) continue;
        out.Key(name);
        RenderValue(out, member);
      }
      out.EndObject();
      break;
    case nlohmann::json::value_t::array:
      out.BeginArray();
      for (const auto& element : value) RenderValue(out, element);
      out.EndArray();
      break;
    case nlohmann::json::value_t::string:
      out.String(value.get_ref<const std::string&>());
      break;
    case nlohmann::json::value_t::boolean:
      out.Bool(value.get<bool>());
      break;
    case nlohmann::json::value_t::number_integer:
      out.Int(value.get<std::int64_t>());
      break;
    case nlohmann::json::value_t::number_unsigned:
      out.Raw(std::to_string(value.get<std::uint64_t>()));
      break;
    case nlohmann::json::value_t::number_float:
      out.Double(value.get<double>());
      break;
    default:
      out.Null();
  }
}

}  // namespace

std::string NormalizeKey(std::string_view key) { return text::ToLower(key); }

// Expects a key that went through NormalizeKey; "PROFFIX.Passwort" as typed gives false.
bool IsSecretKey(std::string_view normalized_key) {
  for (auto k : kSecretKeys) {
    if (k == normalized_key) return true;
  }
  return false;
}

void LoadFileLayer(const nlohmann::json& object) {
  // Lower-casing works on the argument alone and is done before the lock is taken. The set layer
  // is not touched, so values set before the file is loaded still win afterwards.
  Json lowered = LowerNames(object);
  Layers& layers = State();
  std::lock_guard<std::mutex> lock(layers.mu);
  layers.read = std::move(lowered);
}

// Entries set by the program stay in force.
void ClearFileLayer() {
  Layers& layers = State();
  std::lock_guard<std::mutex> lock(layers.mu);
  layers.read = Json::object();
}

nlohmann::json Merged() {
  Layers& layers = State();
  std::lock_guard<std::mutex> lock(layers.mu);
  return MergedLocked(layers);
}

// Looks at the file layer only: a plain password set over a protected one during this run does not
// change the answer.
bool HasProtectedSecret() {
  Layers& layers = State();
  std::lock_guard<std::mutex> lock(layers.mu);
  for (auto key : kSecretKeys) {
    const Json* value = Find(layers.read, key);
    if (value != nullptr && value->is_string() &&
        secret::IsProtected(value->get_ref<const std::string&>())) {
      return true;
    }
  }
  return false;
}

// Seals secrets in a merged copy and leaves both layers as they are, so passwords set in this run
// stay readable in plain form. Of the failures to seal, only an unsafe key is reported here.
nlohmann::json ForWriting() {
  Layers& layers = State();
  std::lock_guard<std::mutex> lock(layers.mu);
  Json merged = MergedLocked(layers);
  for (auto key : kSecretKeys) {
    const auto parts = SplitKey(key);
    Json* section = &merged;
    // Walks down to the object that holds the last part of the key; for "proffix.passwort" that is
    // one step to "proffix". A missing section ends the walk with null and the secret is skipped.
    for (std::size_t i = 0; section != nullptr && i + 1 < parts.size(); ++i) {
      auto it = section->find(parts[i]);
      section = (it != section->end() && it->is_object()) ? &*it : nullptr;
    }
    if (section == nullptr) continue;
    auto it = section->find(parts.back());
    if (it == section->end() || !it->is_string()) continue;
    const std::string& held = it->get_ref<const std::string&>();
    // An empty entry has nothing to seal, and a bound one is written back unchanged without being
    // opened.
    if (held.empty() || secret::IsBound(held)) continue;
    // The address comes from the same merged object that goes to the file, so the ERP binding
    // matches what is computed after the file is read again.
    const std::string binding = Binding(merged, layers.shop_address, key);
    // A value in the earlier form is opened and sealed again, bound to entry and address.
    std::string plain = held;
    if (secret::IsProtected(held)) {
      auto [opened, open_err] = secret::Unprotect(held);
      if (open_err) continue;  // stays as it was; reading it reports why
      plain = std::move(opened);
    }
    secret::Failure failure = secret::Failure::kNone;
    auto [protected_text, err] = secret::Protect(plain, binding, &failure);
    if (!err) {
      *it = protected_text;
    } else {
      if (failure == secret::Failure::kUnsafeKey) {
        ReportFailure(key, AddressFor(merged, layers.shop_address, key), failure, err);
      }
      if (Find(layers.set, key) != nullptr) {
        // Without protection a password entered now is not written in the clear: the file
        // gets an empty entry, and the value stays in force for this run only.
        *it = std::string();
      }
    }
    // A plain value read from the file and not protectable stays as it was there.
    secret::Wipe(plain);
  }
  return merged;
}

// Returns a copy, since found points into the local merged object. A secret is returned as held,
// possibly sealed; TextOf opens it.
std::optional<nlohmann::json> Lookup(std::string_view normalized_key) {
  Layers& layers = State();
  std::lock_guard<std::mutex> lock(layers.mu);
  const Json merged = MergedLocked(layers);
  const Json* found = Find(merged, normalized_key);
  if (found == nullptr) return std::nullopt;
  return *found;
}

// For a protected secret this locks the layers' mutex, so the caller must not hold it. Other
// values are converted without a lock.
std::string TextOf(std::string_view normalized_key, const nlohmann::json& value) {
  switch (value.type()) {
    case Json::value_t::string: {
      const std::string& s = value.get_ref<const std::string&>();
      if (IsSecretKey(normalized_key) && secret::IsProtected(s)) {
        // Only the binding and the address are computed under the lock. It is released before the
        // secret is opened and a failure reported.
        std::string binding, address;
        {
          Layers& layers = State();
          std::lock_guard<std::mutex> lock(layers.mu);
          const Json merged = MergedLocked(layers);
          binding = Binding(merged, layers.shop_address, normalized_key);
          address = AddressFor(merged, layers.shop_address, normalized_key);
        }
        secret::Failure failure = secret::Failure::kNone;
        auto [plain, err] = secret::Unprotect(s, binding, &failure);
        if (err) ReportFailure(normalized_key, address, failure, err);
        // A secret that does not open looks like a missing one to the caller; the reason is
        // available from SecretProblems.
        return err ? std::string() : plain;
      }
      return s;
    }
    case Json::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case Json::value_t::number_integer:
      return std::to_string(value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return std::to_string(value.get<std::uint64_t>());
    case Json::value_t::number_float:
      return ShortestDecimal(value.get<double>());
    default:
      return std::string();
  }
}

std::optional<std::int64_t> ParseInt10(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  // The limit is the largest magnitude allowed for the sign: 2^63 for negative numbers, one less
  // for positive ones.
  const std::uint64_t limit =
      negative ? std::uint64_t{1} << 63 : static_cast<std::uint64_t>(INT64_MAX);
  std::uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so n never passes the limit. With n = 922337203685477580 and the
    // positive limit, the digit 7 gives a bound of 922337203685477580 and passes; the digit 8
    // gives 922337203685477579 and is refused.
    if (n > (limit - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  // The magnitude 2^63 has no positive 64-bit counterpart that could be negated, so the smallest
  // value is returned directly.
  if (negative) return n == (std::uint64_t{1} << 63) ? INT64_MIN : -static_cast<std::int64_t>(n);
  return static_cast<std::int64_t>(n);
}

// Zero stands for every value that cannot be represented, so callers cannot tell it from a stored
// 0. The number 7.5 gives 7, but the text "7.5" gives 0, because texts go through ParseInt10.
std::int64_t IntegerOf(const nlohmann::json& value) {
  switch (value.type()) {
    case Json::value_t::number_integer:
      return value.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
      const auto u = value.get<std::uint64_t>();
      return u <= static_cast<std::uint64_t>(INT64_MAX) ? static_cast<std::int64_t>(u) : 0;
    }
    case Json::value_t::number_float: {
      // Drops the fraction toward zero, so -2.7 gives -2. The range test is written as a negation
      // so that NaN, for which both comparisons are false, also gives 0 and never reaches the
      // cast.
      const double d = std::trunc(value.get<double>());
      // 2^63 is the first double outside the 64-bit range.
      if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return 0;
      return static_cast<std::int64_t>(d);
    }
    case Json::value_t::string: {
      const std::string& s = value.get_ref<const std::string&>();
      if (s.empty()) return 0;
      return ParseInt10(s).value_or(0);
    }
    default:
      return 0;
  }
}

// Writes texts as they are given and seals nothing; secrets are protected only when the object
// comes from ForWriting.
std::string Render(const nlohmann::json& object) {
  orvandel::json::Writer out(2);
  RenderValue(out, object);
  return out.Take();
}

}  // namespace store

// --- public store operations --------------------------------------------------------------

namespace {
// Creates the sections on the way: "Standard.Dokument.Adresse" with "1" gives
// {"standard":{"dokument":{"adresse":"1"}}} in the set layer. The file layer stays as read and is
// only covered by the merge.
void SetValue(std::string_view key, nlohmann::json value) {
  const std::string normalized = store::NormalizeKey(key);
  auto& layers = store::State();
  std::lock_guard<std::mutex> lock(layers.mu);
  nlohmann::json* node = &layers.set;
  const auto parts = store::SplitKey(normalized);
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    nlohmann::json& child = (*node)[parts[i]];
    // Turns the null that operator[] has just created into an object. A plain value set earlier
    // under a section's name is replaced here too, since it cannot hold members.
    if (!child.is_object()) child = nlohmann::json::object();
    node = &child;
  }
  (*node)[parts.back()] = std::move(value);
}
}  // namespace

void Set(std::string_view key, std::string value) {
  SetValue(key, nlohmann::json(std::move(value)));
}

// The value keeps its JSON type, so 101 goes to the file as a number, while the text overload
// stores "101" in quotes.
void Set(std::string_view key, std::int64_t value) { SetValue(key, nlohmann::json(value)); }

// Lookup has released the mutex before TextOf may take it again. An object, array or null gives an
// empty text, just like a missing entry.
std::string GetString(std::string_view key) {
  const std::string normalized = store::NormalizeKey(key);
  auto value = store::Lookup(normalized);
  return value ? store::TextOf(normalized, *value) : std::string();
}

std::vector<std::pair<std::string, std::string>> GetSection(std::string_view key) {
  const std::string normalized = store::NormalizeKey(key);
  std::vector<std::pair<std::string, std::string>> entries;
  auto section = store::Lookup(normalized);
  if (!section || !section->is_object()) return entries;
  for (const auto& [name, value] : section->items()) {
    // The full key of the member is rebuilt so that TextOf recognises and opens secrets. Nested
    // sections appear in the list with an empty text.
    entries.emplace_back(name, store::TextOf(normalized + "." + name, value));
  }
  return entries;
}

// Clearing the told lines lets the same problem be reported again. The shop address is kept.
void ResetStore() {
  auto& layers = store::State();
  std::lock_guard<std::mutex> lock(layers.mu);
  layers.read = nlohmann::json::object();
  layers.set = nlohmann::json::object();
  store::Told& told = store::AlreadyTold();
  // The layers' mutex comes first and this one second, the same order as when ForWriting reports a
  // failure. Taking them the other way round could deadlock.
  std::lock_guard<std::mutex> told_lock(told.mu);
  told.lines.clear();
  told.problems.clear();
}

std::vector<SecretProblem> SecretProblems() {
  store::Told& told = store::AlreadyTold();
  std::lock_guard<std::mutex> lock(told.mu);
  return told.problems;
}

// Needed before the shop password is sealed or opened. Until then its binding has an empty
// address, and a password sealed for another address does not open.
void SetShopAddress(std::string_view address) {
  auto& layers = store::State();
  std::lock_guard<std::mutex> lock(layers.mu);
  layers.shop_address = std::string(address);
}

}  // namespace orvandel::configurator
