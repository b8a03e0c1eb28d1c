/*
 * Hashes a byte string with SHA-256 and spells the 32-byte digest as 64 hex digits, leaving one
 * buffer byte for sodium_bin2hex's terminating zero.
 */
#include "crypto/crypto.h"

#include <sodium.h>

namespace orvandel::crypto {

std::string Sha256Hex(std::string_view bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return std::string(hex, crypto_hash_sha256_BYTES * 2);
}

}  // namespace orvandel::crypto
