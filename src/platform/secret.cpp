/*
 * Gives the sealed bytes of the per-OS layer a text form: Protect seals, encodes as base64 and
 * puts the marker in front, and Unprotect undoes these steps in reverse.
 */
#include "platform/secret.h"

#include <sodium.h>

namespace orvandel::secret {

bool IsProtected(std::string_view text) { return text.starts_with(kPrefix); }

std::pair<std::string, Error> Protect(std::string_view plain) {
  if (plain.empty()) return {std::string(), Error()};
  auto [sealed, err] = detail::Seal(plain);
  if (err) return {std::string(), err};
  const std::size_t len = sodium_base64_encoded_len(sealed.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string encoded(len, '\0');
  sodium_bin2base64(encoded.data(), len, reinterpret_cast<const unsigned char*>(sealed.data()),
                    sealed.size(), sodium_base64_VARIANT_ORIGINAL);
  // len counts that zero: 41 sealed bytes give 56 characters and a len of 57, cut back to 56.
  encoded.resize(len - 1);  // the terminating zero
  sodium_memzero(sealed.data(), sealed.size());
  return {std::string(kPrefix) + encoded, Error()};
}

std::pair<std::string, Error> Unprotect(std::string_view text) {
  if (!IsProtected(text)) return {std::string(), Error("secret: value is not protected")};
  const std::string_view encoded = text.substr(kPrefix.size());
  std::string sealed(encoded.size(), '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  // Given an end pointer, the decoder can succeed although it stopped at a foreign character, so
  // end must also have reached the end of the text.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(sealed.data()), sealed.size(),
                        encoded.data(), encoded.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != encoded.data() + encoded.size()) {
    return {std::string(), Error("secret: protected value is damaged")};
  }
  sealed.resize(len);
  return detail::Open(sealed);
}

}  // namespace orvandel::secret
