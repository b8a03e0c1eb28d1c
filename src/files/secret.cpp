#include "files/secret.h"

#include "base/base64.h"

namespace orvandel::secret {

bool IsProtected(std::string_view text) { return text.starts_with(kPrefix); }

std::pair<std::string, Error> Protect(std::string_view plain) {
  if (plain.empty()) return {std::string(), Error()};
  auto [sealed, err] = detail::Seal(plain);
  if (err) return {std::string(), err};
  return {std::string(kPrefix) + base64::Encode(sealed), Error()};
}

std::pair<std::string, Error> Unprotect(std::string_view text) {
  if (!IsProtected(text)) return {std::string(), Error("secret: value is not protected")};
  const auto sealed = base64::Decode(text.substr(kPrefix.size()));
  if (!sealed) return {std::string(), Error("secret: protected value is damaged")};
  return detail::Open(*sealed);
}

}  // namespace orvandel::secret
