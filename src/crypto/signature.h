// Ed25519 detached signatures of update executables. The publisher signs a release statement
// (version, asset name, size and SHA-256 of the executable) with a private key that never
// leaves the release machine; the program carries only the public key (base64), builds the
// same statement from what it downloaded and checks it before anything is written. So a
// properly signed older build offered under a newer version, or another platform's build,
// does not verify.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace orvandel::signature {

/// A new key pair, both halves as standard base64 text with padding.
struct KeyPair {
  std::string public_key;  ///< 32 bytes: the value the program is built with
  std::string secret_key;  ///< 64 bytes: stays with the publisher
};

/// A fresh key pair, or why none was made.
struct NewKeys {
  KeyPair keys;
  Error error;
};

/// A base64 text made from a key (a public key, a signature, a signature file), or why none
/// was made.
struct Base64Text {
  std::string text;
  Error error;
};

/// Makes a fresh key pair from the system's random source.
NewKeys GenerateKeyPair();

/// The public half (base64) of a secret key (base64).
Base64Text PublicKeyOf(std::string_view secret_key_base64);

/// Signs the bytes; the signature comes back as base64 text (64 bytes encoded).
Base64Text Sign(std::string_view bytes, std::string_view secret_key_base64);

/// Checks a detached signature. White space around the base64 texts is ignored. Returns a
/// German error when the key is missing or malformed, the signature is missing or
/// malformed, or the signature does not belong to these bytes and this key.
Error Verify(std::string_view bytes, std::string_view signature_base64,
             std::string_view public_key_base64);

/// The bytes a release signature covers, five lines each ending in one line feed:
/// "orvandel update", "version: V" (the version text without white space at both ends),
/// "asset: A", "size: N" (decimal) and "sha256: H" (64 lower-case hexadecimal digits).
std::string ReleaseStatement(std::string_view version_text, std::string_view asset,
                             std::string_view bytes);
/// The same statement from the size and the digest (64 lower-case hexadecimal digits).
std::string ReleaseStatement(std::string_view version_text, std::string_view asset,
                             std::uint64_t size, std::string_view sha256_hex);

/// The content of "<asset>.sig": the signature of the release statement in base64 and a
/// line feed.
Base64Text SignRelease(std::string_view version_text, std::string_view asset,
                       std::string_view bytes, std::string_view secret_key_base64);

/// Checks the content of "<asset>.sig" against the release statement of these values. The
/// file holds the base64 text with padding, optionally followed by one line feed, nothing
/// else. Errors as Verify; a signature over anything but the statement does not verify.
Error VerifyRelease(std::string_view version_text, std::string_view asset, std::string_view bytes,
                    std::string_view signature_file, std::string_view public_key_base64);

}  // namespace orvandel::signature
