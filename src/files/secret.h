// Secrets at rest: the passwords in the configuration file are kept in a per-user protected
// form, bound to the place they belong to. POSIX (secret_posix.cpp): libsodium
// XChaCha20-Poly1305 under a random key in a per-user key file (mode 0600, in a folder only
// the user may use) below the home folder (HOME, else the account database's); the key is
// held in locked memory.
// Windows (secret_windows.cpp): DPAPI for the current user. The associated data (the entry's
// name and the address the secret is sent to; DPAPI's optional entropy on Windows) is part
// of the seal: a value moved to another entry, or opened for another address, does not open.
// Both write the same marker in front of the protected payload, so a value protected
// elsewhere is still recognised as protected (and then fails to open).
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace orvandel::secret {

/// Marks a value protected in the earlier form, without associated data; such values still
/// open, whatever the associated data, and are sealed the bound way at the next write.
inline constexpr std::string_view kPrefix = "orvandel:protected:v1:";
/// Marks a value sealed with associated data; the base64 payload follows.
inline constexpr std::string_view kBoundPrefix = "orvandel:protected:v2:";

/// True when the text carries either protected marker.
bool IsProtected(std::string_view text);
/// True when the text is sealed the bound way (with associated data).
bool IsBound(std::string_view text);

/// Why a value could not be protected or opened.
enum class Failure {
  kNone,
  kUnsafeKey,  ///< the key file or its folder is not the user's alone: it is not used
  kNoMatch,    ///< the seal does not open: other associated data, other key, or damaged
  kOther,      ///< no key, not protected, malformed
};

/// Protects a value for the current user, bound to the associated data; the error when no
/// protection is possible (the key cannot be read or created, or is not safe). An empty
/// value stays empty.
Result<std::string> Protect(std::string_view plain, std::string_view associated = {},
                            Failure* failure = nullptr);

/// Opens a protected value with the associated data it was sealed with; the error when the
/// text is not protected, damaged, sealed for other associated data, or was protected by
/// another user or machine.
Result<std::string> Unprotect(std::string_view text, std::string_view associated = {},
                              Failure* failure = nullptr);

/// Overwrites the bytes of a plain copy before it is dropped.
void Wipe(std::string& plain);

/// Keeps the process out of core dumps (POSIX: not dumpable, core size limit 0), so that the
/// sealing key and opened passwords are not written to disk by a crash.
Error KeepOutOfCoreDumps();

/// True when the key that protected values were sealed with is gone: the key file no longer
/// exists, so a new one will be made and the stored values cannot be opened any more. Always
/// false where the system keeps the key (Windows).
bool KeyMissing();

/// Tests: keep the key in this file instead of the per-user one; empty restores the per-user
/// file. Has no effect where the system keeps the key (Windows).
void SetKeyFileForTesting(const std::string& path);

namespace detail {
/// The per-OS sealing of raw bytes (secret_posix.cpp, secret_windows.cpp). bound: with the
/// associated data (the current form); otherwise the earlier form without it.
Result<std::string> Seal(std::string_view plain, std::string_view associated, Failure& failure);
Result<std::string> Open(std::string_view sealed, std::string_view associated, bool bound,
                         Failure& failure);
}  // namespace detail

}  // namespace orvandel::secret
