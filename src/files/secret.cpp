/*
 * Puts a marker and base64 around sealed bytes and takes them off again; the sealing itself is
 * done by detail::Seal and detail::Open. Protect writes the bound form only, while Unprotect
 * accepts both and tells detail::Open which one it found.
 */
#include "files/secret.h"

#include "base/base64.h"

namespace orvandel::secret {

bool IsProtected(std::string_view text) {
  return text.starts_with(kPrefix) || text.starts_with(kBoundPrefix);
}

bool IsBound(std::string_view text) { return text.starts_with(kBoundPrefix); }

std::pair<std::string, Error> Protect(std::string_view plain, std::string_view associated,
                                      Failure* failure) {
  // Without a failure pointer the reasons go to this local, so the code below need not test for
  // null.
  Failure ignored = Failure::kNone;
  Failure& why = failure ? *failure : ignored;
  why = Failure::kNone;
  // An empty value gets no marker, so Unprotect would refuse it as not protected.
  if (plain.empty()) return {std::string(), Error()};
  auto [sealed, err] = detail::Seal(plain, associated, why);
  if (err) return {std::string(), err};
  return {std::string(kBoundPrefix) + base64::Encode(sealed), Error()};
}

std::pair<std::string, Error> Unprotect(std::string_view text, std::string_view associated,
                                        Failure* failure) {
  Failure ignored = Failure::kNone;
  Failure& why = failure ? *failure : ignored;
  // Holds for the two refusals below; it is cleared before detail::Open, which sets its own
  // reason.
  why = Failure::kOther;
  if (!IsProtected(text)) return {std::string(), Error("secret: value is not protected")};
  const bool bound = IsBound(text);
  const auto sealed = base64::Decode(text.substr(bound ? kBoundPrefix.size() : kPrefix.size()));
  if (!sealed) return {std::string(), Error("secret: protected value is damaged")};
  why = Failure::kNone;
  return detail::Open(*sealed, associated, bound, why);
}

}  // namespace orvandel::secret
