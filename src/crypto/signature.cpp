/*
 * Creates Ed25519 key pairs, signs bytes and checks signatures, with keys and signatures carried
 * as base64 text. For a release, what is signed is a short statement of version, asset, size and
 * SHA-256 digest; signing and checking build it with the same function, so a file signed for one
 * version or asset fails for another. Secret keys are decoded and tested in one place, and the
 * decoded bytes are wiped after use. No state is kept here between calls, and the functions that
 * work with keys start libsodium themselves.
 */
#include "crypto/signature.h"

#include <sodium.h>

#include <optional>
#include <vector>

#include "base/base64.h"
#include "crypto/crypto.h"

namespace orvandel::signature {

namespace {

// sodium_init may be called repeatedly and returns 1 when the library is already running, so only
// a negative result is a failure.
Error Init() {
  if (sodium_init() < 0) return Error("Kryptobibliothek (libsodium) konnte nicht gestartet werden");
  return Error();
}

constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

// Returns a view into the argument, valid only as long as that text. For " ab\n" first is 1 and
// the last kept index is 2, which gives a length of 2; white space alone gives an empty view.
std::string_view TrimBlanks(std::string_view s) {
  const auto first = s.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kWhiteSpace) - first + 1);
}

// Decodes base64 text (with padding, white space around it ignored) of exactly the given
// length; false when it is no such text. The decoded copy is wiped before it is freed.
bool DecodeExact(std::string_view text, std::size_t length, std::vector<unsigned char>& out) {
  // Since out is assigned only when the length matches, it keeps its former content on failure.
  std::optional<std::string> decoded = base64::Decode(TrimBlanks(text));
  const bool ok = decoded && decoded->size() == length;
  if (ok) out.assign(decoded->begin(), decoded->end());
  if (decoded) sodium_memzero(decoded->data(), decoded->size());
  return ok;
}

// Decodes a secret key and checks that its public half belongs to its seed, so that other
// base64 texts of the same length (a signature, say) are not taken for a key.
bool DecodeSecretKey(std::string_view text, std::vector<unsigned char>& sk) {
  // A 64-byte secret key is the 32-byte seed followed by the public key. The key pair is derived
  // again from the first half and compared with the whole.
  if (!DecodeExact(text, crypto_sign_SECRETKEYBYTES, sk)) return false;
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char derived[crypto_sign_SECRETKEYBYTES];
  crypto_sign_seed_keypair(pk, derived, sk.data());
  const bool ok = sodium_memcmp(derived, sk.data(), sizeof derived) == 0;
  sodium_memzero(derived, sizeof derived);
  // A refused key is wiped here; after a success the caller has to wipe it.
  if (!ok) sodium_memzero(sk.data(), sk.size());
  return ok;
}

std::string Encode(const unsigned char* bytes, std::size_t length) {
  return base64::Encode(std::string_view(reinterpret_cast<const char*>(bytes), length));
}

}  // namespace

// The keys come back as 44 characters for the public and 88 for the secret one. Only the raw
// secret bytes are wiped; its base64 text belongs to the caller.
NewKeys GenerateKeyPair() {
  if (Error err = Init()) return {KeyPair{}, err};
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  KeyPair pair{Encode(pk, sizeof pk), Encode(sk, sizeof sk)};
  sodium_memzero(sk, sizeof sk);
  return {std::move(pair), Error()};
}

Base64Text PublicKeyOf(std::string_view secret_key_base64) {
  if (Error err = Init()) return {"", err};
  std::vector<unsigned char> sk;
  if (!DecodeSecretKey(secret_key_base64, sk)) {
    return {"", Error("Privater Schlüssel ist ungültig (erwartet: Base64-Text mit 64 Bytes)")};
  }
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  // Copies the public half out of the secret key, which DecodeSecretKey has already matched to the
  // seed.
  crypto_sign_ed25519_sk_to_pk(pk, sk.data());
  sodium_memzero(sk.data(), sk.size());
  return {Encode(pk, sizeof pk), Error()};
}

Base64Text Sign(std::string_view bytes, std::string_view secret_key_base64) {
  if (Error err = Init()) return {"", err};
  std::vector<unsigned char> sk;
  if (!DecodeSecretKey(secret_key_base64, sk)) {
    return {"", Error("Privater Schlüssel ist ungültig (erwartet: Base64-Text mit 64 Bytes)")};
  }
  unsigned char sig[crypto_sign_BYTES];
  // The null pointer skips the length output, as a detached signature here has a fixed 64 bytes.
  // Ed25519 is deterministic, so the same bytes and key give the same signature.
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size(), sk.data());
  sodium_memzero(sk.data(), sk.size());
  return {Encode(sig, sizeof sig), Error()};
}

namespace {

// Verify, with or without white space allowed around the signature.
Error VerifyDetached(std::string_view bytes, std::string_view signature_base64,
                     std::string_view public_key_base64, bool strict,
                     std::string_view mismatch =
                         "Signatur stimmt nicht: die Datei ist beschädigt oder stammt nicht vom "
                         "Herausgeber") {
  // The public key is judged before the signature, so a missing key is reported as such and never
  // lets bytes pass unchecked.
  if (Error err = Init()) return err;
  if (TrimBlanks(public_key_base64).empty()) {
    return Error(
        "Kein öffentlicher Schlüssel für Updates vorhanden: ohne Prüfung wird nichts installiert");
  }
  std::vector<unsigned char> pk;
  if (!DecodeExact(public_key_base64, crypto_sign_PUBLICKEYBYTES, pk)) {
    return Error(
        "Öffentlicher Schlüssel für Updates ist ungültig (erwartet: Base64-Text mit 32 Bytes)");
  }
  if (TrimBlanks(signature_base64).empty()) return Error("Signatur fehlt");
  std::vector<unsigned char> sig;
  // The strict test looks at the untrimmed text and is needed because DecodeExact ignores
  // surrounding white space.
  if ((strict && signature_base64.find_first_of(kWhiteSpace) != std::string_view::npos) ||
      !DecodeExact(signature_base64, crypto_sign_BYTES, sig)) {
    return Error("Signatur ist ungültig (erwartet: Base64-Text mit 64 Bytes)");
  }
  if (crypto_sign_verify_detached(sig.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                  bytes.size(), pk.data()) != 0) {
    return Error(std::string(mismatch));
  }
  return Error();
}

}  // namespace

// White space around the signature is accepted here, for instance a line feed at the end.
Error Verify(std::string_view bytes, std::string_view signature_base64,
             std::string_view public_key_base64) {
  return VerifyDetached(bytes, signature_base64, public_key_base64, false);
}

// Signer and checker must arrive at the same bytes, so a change to the wording or order
// invalidates signatures already made. The version is trimmed, so "1.2.0\n" and "1.2.0" give the
// same statement; the asset name goes in unchanged.
std::string ReleaseStatement(std::string_view version_text, std::string_view asset,
                             std::uint64_t size, std::string_view sha256_hex) {
  return fmt::format("orvandel update\nversion: {}\nasset: {}\nsize: {}\nsha256: {}\n",
                     TrimBlanks(version_text), asset, size, sha256_hex);
}

std::string ReleaseStatement(std::string_view version_text, std::string_view asset,
                             std::string_view bytes) {
  return ReleaseStatement(version_text, asset, bytes.size(), crypto::Sha256Hex(bytes));
}

// The line feed added here is the one that VerifyRelease removes again.
Base64Text SignRelease(std::string_view version_text, std::string_view asset,
                       std::string_view bytes, std::string_view secret_key_base64) {
  const Base64Text sig = Sign(ReleaseStatement(version_text, asset, bytes), secret_key_base64);
  if (sig.error) return sig;
  return {sig.text + "\n", Error()};
}

Error VerifyRelease(std::string_view version_text, std::string_view asset, std::string_view bytes,
                    std::string_view signature_file, std::string_view public_key_base64) {
  // Only the signature and one line feed: a file with more in it was not made by the
  // release tool, and the check does not guess what was meant.
  std::string_view sig = signature_file;
  // Exactly one line feed is removed. If the text ends in two, the second remains and the strict
  // check refuses the signature.
  if (sig.ends_with('\n')) sig.remove_suffix(1);
  return VerifyDetached(
      ReleaseStatement(version_text, asset, bytes), sig, public_key_base64, true,
      fmt::format("Signatur stimmt nicht für Version {}, Datei {} mit {} Bytes: die Datei ist "
                  "beschädigt, für eine andere Version oder Plattform bestimmt oder stammt nicht "
                  "vom Herausgeber",
                  TrimBlanks(version_text), asset, bytes.size()));
}

}  // namespace orvandel::signature
