#include "crypto/signature.h"

#include <gtest/gtest.h>

#include <string>

namespace orvandel {
namespace {

TEST(Signature, SignedBytesVerifyWithTheMatchingPublicKey) {
  auto [pair, err] = signature::GenerateKeyPair();
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(pair.public_key.size(), 44u);  // 32 bytes in base64
  EXPECT_EQ(pair.secret_key.size(), 88u);  // 64 bytes
  EXPECT_EQ(signature::PublicKeyOf(pair.secret_key).first, pair.public_key);

  const std::string program = std::string(
                                  "\x7f"
                                  "ELF\0\1\2",
                                  7) +
                              std::string(1000, 'x');
  auto [sig, sign_err] = signature::Sign(program, pair.secret_key);
  ASSERT_FALSE(sign_err) << sign_err.Text();
  EXPECT_EQ(sig.size(), 88u);
  EXPECT_FALSE(signature::Verify(program, sig, pair.public_key));
  // As read from a ".sig" file or a build setting with a line break.
  EXPECT_FALSE(signature::Verify(program, sig + "\r\n", " " + pair.public_key + "\n"));
}

TEST(Signature, RefusesMissingMalformedAndWrongSignaturesAndKeys) {
  const auto pair = signature::GenerateKeyPair().first;
  const auto other = signature::GenerateKeyPair().first;
  const std::string program = "neues Programm";
  const std::string sig = signature::Sign(program, pair.secret_key).first;
  const std::string wrong =
      "Signatur stimmt nicht: die Datei ist beschädigt oder stammt nicht vom Herausgeber";
  const std::string bad_sig = "Signatur ist ungültig (erwartet: Base64-Text mit 64 Bytes)";
  const std::string bad_key =
      "Öffentlicher Schlüssel für Updates ist ungültig (erwartet: Base64-Text mit 32 Bytes)";

  const struct {
    const char* name;
    std::string bytes, sig, key, want;
  } cases[] = {
      {"tampered bytes", "neues Programm!", sig, pair.public_key, wrong},
      {"other key", program, sig, other.public_key, wrong},
      {"signature of other bytes", program, signature::Sign("x", pair.secret_key).first,
       pair.public_key, wrong},
      {"empty signature", program, "", pair.public_key, "Signatur fehlt"},
      {"blank signature", program, " \n", pair.public_key, "Signatur fehlt"},
      {"not base64", program, "<html>404</html>", pair.public_key, bad_sig},
      {"short signature", program, sig.substr(0, 44), pair.public_key, bad_sig},
      {"long signature", program, sig.substr(0, 84) + sig, pair.public_key, bad_sig},
      {"empty key", program, sig, "",
       "Kein öffentlicher Schlüssel für Updates vorhanden: ohne Prüfung wird nichts installiert"},
      {"secret key as public key", program, sig, pair.secret_key, bad_key},
      {"key not base64", program, sig, "kein schlüssel", bad_key},
  };
  for (const auto& c : cases) {
    const Error err = signature::Verify(c.bytes, c.sig, c.key);
    EXPECT_EQ(err.Text(), c.want) << c.name;
  }
}

TEST(Signature, MalformedSecretKeyIsRefused) {
  const std::string want = "Privater Schlüssel ist ungültig (erwartet: Base64-Text mit 64 Bytes)";
  EXPECT_EQ(signature::Sign("x", "abc").second.Text(), want);
  EXPECT_EQ(signature::PublicKeyOf(signature::GenerateKeyPair().first.public_key).second.Text(),
            want);
}

}  // namespace
}  // namespace orvandel
