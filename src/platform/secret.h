// Secrets at rest: the passwords in the configuration file are kept in a per-user protected
// form. POSIX (secret_posix.cpp): libsodium secretbox under a random key in a per-user key
// file (mode 0600) below the account's home folder. Windows (secret_windows.cpp): DPAPI for
// the current user. Both write the same marker in front of the protected payload, so a value
// protected elsewhere is still recognised as protected (and then fails to open).
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "platform/error.h"

namespace orvandel::secret {

/// Marks a protected value; the base64 payload follows.
inline constexpr std::string_view kPrefix = "orvandel:protected:v1:";

/// True when the text carries the protected marker.
bool IsProtected(std::string_view text);

/// Protects a value for the current user; the error when no protection is possible (the key
/// cannot be read or created). An empty value stays empty.
std::pair<std::string, Error> Protect(std::string_view plain);

/// Opens a protected value; the error when the text is not protected, damaged, or was
/// protected by another user or machine.
std::pair<std::string, Error> Unprotect(std::string_view text);

/// True when the key that protected values were sealed with is gone: the key file no longer
/// exists, so a new one will be made and the stored values cannot be opened any more. Always
/// false where the system keeps the key (Windows).
bool KeyMissing();

/// Tests: keep the key in this file instead of the per-user one; empty restores the per-user
/// file. Has no effect where the system keeps the key (Windows).
void SetKeyFileForTesting(const std::string& path);

namespace detail {
/// The per-OS sealing of raw bytes (secret_posix.cpp, secret_windows.cpp).
std::pair<std::string, Error> Seal(std::string_view plain);
std::pair<std::string, Error> Open(std::string_view sealed);
}  // namespace detail

}  // namespace orvandel::secret
