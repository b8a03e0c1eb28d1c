// Protected secrets on Windows: DPAPI bound to the current user (CryptProtectData); the
// system keeps the key, so there is no key file.
#include <windows.h>

#include <dpapi.h>  // after windows.h, whose types it uses

#include "platform/secret.h"

namespace orvandel::secret {

namespace {
constexpr wchar_t kDescription[] = L"Orvandel";

Error LastError(std::string_view what) {
  return Errorf("secret: {} failed (error {})", what, static_cast<unsigned long>(GetLastError()));
}
}  // namespace

void SetKeyFileForTesting(const std::string&) {}

bool KeyMissing() { return false; }

namespace detail {

std::pair<std::string, Error> Seal(std::string_view plain) {
  DATA_BLOB in{};
  in.cbData = static_cast<DWORD>(plain.size());
  in.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()));
  DATA_BLOB out{};
  if (!CryptProtectData(&in, kDescription, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                        &out)) {
    return {std::string(), LastError("CryptProtectData")};
  }
  std::string sealed(reinterpret_cast<const char*>(out.pbData), out.cbData);
  LocalFree(out.pbData);
  return {std::move(sealed), Error()};
}

std::pair<std::string, Error> Open(std::string_view sealed) {
  DATA_BLOB in{};
  in.cbData = static_cast<DWORD>(sealed.size());
  in.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(sealed.data()));
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out)) {
    return {std::string(), LastError("CryptUnprotectData")};
  }
  std::string plain(reinterpret_cast<const char*>(out.pbData), out.cbData);
  SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return {std::move(plain), Error()};
}

}  // namespace detail
}  // namespace orvandel::secret
