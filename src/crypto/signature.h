// Ed25519 detached signatures of update executables. The publisher signs each executable
// with a private key that never leaves the release machine; the program carries only the
// public key (base64) and checks every download with it before anything is written.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace orvandel::signature {

/// A new key pair, both halves as standard base64 text with padding.
struct KeyPair {
  std::string public_key;  ///< 32 bytes: the value the program is built with
  std::string secret_key;  ///< 64 bytes: stays with the publisher
};

/// Makes a fresh key pair from the system's random source.
std::pair<KeyPair, Error> GenerateKeyPair();

/// The public half (base64) of a secret key (base64).
std::pair<std::string, Error> PublicKeyOf(std::string_view secret_key_base64);

/// Signs the bytes; the signature comes back as base64 text (64 bytes encoded).
std::pair<std::string, Error> Sign(std::string_view bytes, std::string_view secret_key_base64);

/// Checks a detached signature. White space around the base64 texts is ignored. Returns a
/// German error when the key is missing or malformed, the signature is missing or
/// malformed, or the signature does not belong to these bytes and this key.
Error Verify(std::string_view bytes, std::string_view signature_base64,
             std::string_view public_key_base64);

}  // namespace orvandel::signature
