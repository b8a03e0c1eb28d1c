// Protected secrets on Windows: DPAPI bound to the current user (CryptProtectData); the
// system keeps the key, so there is no key file. The associated data is DPAPI's optional
// entropy: a blob protected with other entropy does not open.
#include <windows.h>

#include <dpapi.h>  // after windows.h, whose types it uses

#include "files/secret.h"
#include "files/system_error.h"

namespace orvandel::secret {

namespace {
constexpr wchar_t kDescription[] = L"Orvandel";

Error LastError(std::string_view what) {
  return Errorf("secret: {} failed: {}", what, files::LastSystemErrorText());
}

DATA_BLOB Blob(std::string_view bytes) {
  DATA_BLOB blob{};
  blob.cbData = static_cast<DWORD>(bytes.size());
  blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
  return blob;
}
}  // namespace

void SetKeyFileForTesting(const std::string&) {}

bool KeyMissing() { return false; }

void Wipe(std::string& plain) {
  if (!plain.empty()) SecureZeroMemory(plain.data(), plain.size());
  plain.clear();
}

// Windows writes no core files; what its error reporting collects is the system's setting.
Error KeepOutOfCoreDumps() { return Error(); }

namespace detail {

std::pair<std::string, Error> Seal(std::string_view plain, std::string_view associated,
                                   Failure& failure) {
  DATA_BLOB in = Blob(plain);
  DATA_BLOB entropy = Blob(associated);
  DATA_BLOB out{};
  if (!CryptProtectData(&in, kDescription, associated.empty() ? nullptr : &entropy, nullptr,
                        nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    failure = Failure::kOther;
    return {std::string(), LastError("CryptProtectData")};
  }
  std::string sealed(reinterpret_cast<const char*>(out.pbData), out.cbData);
  LocalFree(out.pbData);
  return {std::move(sealed), Error()};
}

std::pair<std::string, Error> Open(std::string_view sealed, std::string_view associated, bool bound,
                                   Failure& failure) {
  DATA_BLOB in = Blob(sealed);
  DATA_BLOB entropy = Blob(associated);
  DATA_BLOB out{};
  // The earlier form was protected without entropy.
  const bool with_entropy = bound && !associated.empty();
  if (!CryptUnprotectData(&in, nullptr, with_entropy ? &entropy : nullptr, nullptr, nullptr,
                          CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    failure = Failure::kNoMatch;
    return {std::string(), LastError("CryptUnprotectData")};
  }
  std::string plain(reinterpret_cast<const char*>(out.pbData), out.cbData);
  SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return {std::move(plain), Error()};
}

}  // namespace detail
}  // namespace orvandel::secret
