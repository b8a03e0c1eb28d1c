#include "crypto/signature.h"

#include <sodium.h>

#include <vector>

namespace orvandel::signature {

namespace {

Error Init() {
  if (sodium_init() < 0) return Error("Kryptobibliothek (libsodium) konnte nicht gestartet werden");
  return Error();
}

std::string_view TrimBlanks(std::string_view s) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const auto first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

// Decodes base64 text (with padding) of exactly the given length; false when it is no such text.
bool DecodeExact(std::string_view text, std::size_t length, std::vector<unsigned char>& out) {
  text = TrimBlanks(text);
  out.assign(length + 1, 0);  // one spare byte, so that an overlong text is noticed
  std::size_t decoded = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &decoded, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size() || decoded != length) {
    sodium_memzero(out.data(), out.size());
    return false;
  }
  out.resize(length);
  return true;
}

// Decodes a secret key and checks that its public half belongs to its seed, so that other
// base64 texts of the same length (a signature, say) are not taken for a key.
bool DecodeSecretKey(std::string_view text, std::vector<unsigned char>& sk) {
  if (!DecodeExact(text, crypto_sign_SECRETKEYBYTES, sk)) return false;
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char derived[crypto_sign_SECRETKEYBYTES];
  crypto_sign_seed_keypair(pk, derived, sk.data());
  const bool ok = sodium_memcmp(derived, sk.data(), sizeof derived) == 0;
  sodium_memzero(derived, sizeof derived);
  if (!ok) sodium_memzero(sk.data(), sk.size());
  return ok;
}

std::string Encode(const unsigned char* bytes, std::size_t length) {
  std::string out(sodium_base64_encoded_len(length, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes, length, sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

}  // namespace

std::pair<KeyPair, Error> GenerateKeyPair() {
  if (Error err = Init()) return {KeyPair{}, err};
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  KeyPair pair{Encode(pk, sizeof pk), Encode(sk, sizeof sk)};
  sodium_memzero(sk, sizeof sk);
  return {std::move(pair), Error()};
}

std::pair<std::string, Error> PublicKeyOf(std::string_view secret_key_base64) {
  if (Error err = Init()) return {"", err};
  std::vector<unsigned char> sk;
  if (!DecodeSecretKey(secret_key_base64, sk)) {
    return {"", Error("Privater Schlüssel ist ungültig (erwartet: Base64-Text mit 64 Bytes)")};
  }
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  crypto_sign_ed25519_sk_to_pk(pk, sk.data());
  sodium_memzero(sk.data(), sk.size());
  return {Encode(pk, sizeof pk), Error()};
}

std::pair<std::string, Error> Sign(std::string_view bytes, std::string_view secret_key_base64) {
  if (Error err = Init()) return {"", err};
  std::vector<unsigned char> sk;
  if (!DecodeSecretKey(secret_key_base64, sk)) {
    return {"", Error("Privater Schlüssel ist ungültig (erwartet: Base64-Text mit 64 Bytes)")};
  }
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size(), sk.data());
  sodium_memzero(sk.data(), sk.size());
  return {Encode(sig, sizeof sig), Error()};
}

Error Verify(std::string_view bytes, std::string_view signature_base64,
             std::string_view public_key_base64) {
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
  if (!DecodeExact(signature_base64, crypto_sign_BYTES, sig)) {
    return Error("Signatur ist ungültig (erwartet: Base64-Text mit 64 Bytes)");
  }
  if (crypto_sign_verify_detached(sig.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                  bytes.size(), pk.data()) != 0) {
    return Error(
        "Signatur stimmt nicht: die Datei ist beschädigt oder stammt nicht vom Herausgeber");
  }
  return Error();
}

}  // namespace orvandel::signature
