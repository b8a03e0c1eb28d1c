/*
 * Checks signing at two levels: Sign and Verify work on bare bytes, while SignRelease and
 * VerifyRelease work on a short text, built by ReleaseStatement, that names version, asset, size
 * and digest. The tests make fresh key pairs, sign with the secret half and verify with the public
 * half. Refusals are compared by their full message, so a changed wording fails here too. The two
 * levels also differ in how strictly they read the signature text, which the tables pin down.
 */
#include "crypto/signature.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace orvandel {
namespace {

TEST(Signature, SignedBytesVerifyWithTheMatchingPublicKey) {
  auto [pair, err] = signature::GenerateKeyPair();
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(pair.public_key.size(), 44u);  // 32 bytes in base64
  EXPECT_EQ(pair.secret_key.size(), 88u);  // 64 bytes
  EXPECT_EQ(signature::PublicKeyOf(pair.secret_key).text, pair.public_key);

  // The length 7 is given because the header contains a zero byte, at which a plain C string would
  // end. The literal is split after \x7f because the E that follows is a hex digit and would be
  // read as part of the escape.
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
  const auto pair = signature::GenerateKeyPair().keys;
  const auto other = signature::GenerateKeyPair().keys;
  const std::string program = "neues Programm";
  const std::string sig = signature::Sign(program, pair.secret_key).text;
  const std::string wrong =
      "Signatur stimmt nicht: die Datei ist beschädigt oder stammt nicht vom Herausgeber";
  const std::string bad_sig = "Signatur ist ungültig (erwartet: Base64-Text mit 64 Bytes)";
  const std::string bad_key =
      "Öffentlicher Schlüssel für Updates ist ungültig (erwartet: Base64-Text mit 32 Bytes)";

  // Each row breaks one thing. The short and long signatures are cut at multiples of four
  // characters, so they remain proper base64 and fail by length alone: 44 characters give 33
  // bytes, and 84 + 88 give 63 + 64 = 127 instead of 64. A signature of white space only counts as
  // absent, not as malformed.
  const struct {
    const char* name;
    std::string bytes, sig, key, want;
  } cases[] = {
      {"tampered bytes", "neues Programm!", sig, pair.public_key, wrong},
      {"other key", program, sig, other.public_key, wrong},
      {"signature of other bytes", program, signature::Sign("x", pair.secret_key).text,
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
  EXPECT_EQ(signature::Sign("x", "abc").error.Text(), want);
  // A public key is proper base64 too, but holds 32 bytes instead of 64, so the length check has
  // to refuse it.
  EXPECT_EQ(signature::PublicKeyOf(signature::GenerateKeyPair().keys.public_key).error.Text(),
            want);
}

// Signer and verifier each build this text for themselves, so a single changed byte in its layout
// would make signatures issued before the change fail. White space is cut from both ends of the
// version only; a leading "v" and inner blanks stay.
TEST(ReleaseStatement, ExactBytes) {
  const std::string empty_digest =
      "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  const struct {
    const char* name;
    std::string version, asset, bytes, want;
  } from_bytes[] = {
      {"plain version", "1.2.1", "orvandel-linux-x86_64", "neues Programm",
       "orvandel update\nversion: 1.2.1\nasset: orvandel-linux-x86_64\nsize: 14\n"
       "sha256: a9a30afd363667b3f5c4ed98bcf9ab5bbbb947d6f149270400ac57a548527ea7\n"},
      {"version with line break", "1.2.1\n", "Orvandel.exe", "",
       "orvandel update\nversion: 1.2.1\nasset: Orvandel.exe\nsize: 0\nsha256: " + empty_digest +
           "\n"},
      {"leading v and white space at both ends", " \tv1.3\r\n", "Orvandel.exe", "",
       "orvandel update\nversion: v1.3\nasset: Orvandel.exe\nsize: 0\nsha256: " + empty_digest +
           "\n"},
      {"white space inside stays", "1.2 beta\n\n", "a", "",
       "orvandel update\nversion: 1.2 beta\nasset: a\nsize: 0\nsha256: " + empty_digest + "\n"},
  };
  for (const auto& c : from_bytes) {
    EXPECT_EQ(signature::ReleaseStatement(c.version, c.asset, c.bytes), c.want) << c.name;
  }
  // This overload takes size and digest as given and does not compare them, so huge sizes need no
  // huge buffer. 4294967296 is 2^32, one more than 32 bits hold, and the last value is 2^64 - 1,
  // which a signed 64-bit number would show as -1.
  const struct {
    std::uint64_t size;
    std::string want;
  } sizes[] = {
      {0, "size: 0\n"},
      {268435456, "size: 268435456\n"},
      {268435457, "size: 268435457\n"},
      {4294967296, "size: 4294967296\n"},
      {18446744073709551615u, "size: 18446744073709551615\n"},
  };
  for (const auto& c : sizes) {
    EXPECT_EQ(
        signature::ReleaseStatement("1.2.1", "a", c.size, empty_digest),
        "orvandel update\nversion: 1.2.1\nasset: a\n" + c.want + "sha256: " + empty_digest + "\n");
  }
}

// The signature binds version, asset name, size and content together.
TEST(ReleaseStatement, SignatureCoversTheStatementOnly) {
  const auto pair = signature::GenerateKeyPair().keys;
  // 19 bytes: the one from the escape and 18 characters after it. The expected messages below
  // count on this size.
  const std::string program =
      "\x7f"
      "ELF neues Programm";
  const auto [sig, err] =
      signature::SignRelease("1.2.1", "orvandel-linux-x86_64", program, pair.secret_key);
  ASSERT_FALSE(err) << err.Text();
  // 88 characters of base64 and the line feed that SignRelease adds.
  ASSERT_EQ(sig.size(), 89u);
  ASSERT_EQ(sig.back(), '\n');
  const std::string bad_sig = "Signatur ist ungültig (erwartet: Base64-Text mit 64 Bytes)";
  // The message names the version, asset and size that were asked about, not the ones that were
  // signed, which the verifier cannot know.
  auto wrong = [](const std::string& version, const std::string& asset, std::size_t size) {
    return fmt::format(
        "Signatur stimmt nicht für Version {}, Datei {} mit {} Bytes: die Datei ist beschädigt, "
        "für eine andere Version oder Plattform bestimmt oder stammt nicht vom Herausgeber",
        version, asset, size);
  };
  // "<nil>" is the text of an error that is not set. The signature may end in one line feed or
  // none; a second one, a carriage return or a blank in front makes it malformed. An empty text or
  // a lone line feed counts as no signature. The signature of the bare executable is well formed
  // and made with the right key, but it covers the program's bytes and not the statement, so it
  // must not pass.
  const struct {
    const char* name;
    std::string version, asset, bytes, sig, want;
  } cases[] = {
      {"as signed", "1.2.1", "orvandel-linux-x86_64", program, sig, "<nil>"},
      {"version text with line break", "1.2.1\n", "orvandel-linux-x86_64", program, sig, "<nil>"},
      {"without the line feed", "1.2.1", "orvandel-linux-x86_64", program, sig.substr(0, 88),
       "<nil>"},
      {"other version", "9.9.9", "orvandel-linux-x86_64", program, sig,
       wrong("9.9.9", "orvandel-linux-x86_64", 19)},
      {"leading v is another version", "v1.2.1", "orvandel-linux-x86_64", program, sig,
       wrong("v1.2.1", "orvandel-linux-x86_64", 19)},
      {"other asset", "1.2.1", "Orvandel.exe", program, sig, wrong("1.2.1", "Orvandel.exe", 19)},
      {"cut download", "1.2.1", "orvandel-linux-x86_64", program.substr(0, 10), sig,
       wrong("1.2.1", "orvandel-linux-x86_64", 10)},
      {"signature of the bare executable", "1.2.1", "orvandel-linux-x86_64", program,
       signature::Sign(program, pair.secret_key).text, wrong("1.2.1", "orvandel-linux-x86_64", 19)},
      {"two line feeds", "1.2.1", "orvandel-linux-x86_64", program, sig + "\n", bad_sig},
      {"carriage return", "1.2.1", "orvandel-linux-x86_64", program, sig.substr(0, 88) + "\r\n",
       bad_sig},
      {"blank in front", "1.2.1", "orvandel-linux-x86_64", program, " " + sig, bad_sig},
      {"empty file", "1.2.1", "orvandel-linux-x86_64", program, "", "Signatur fehlt"},
      {"line feed only", "1.2.1", "orvandel-linux-x86_64", program, "\n", "Signatur fehlt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(signature::VerifyRelease(c.version, c.asset, c.bytes, c.sig, pair.public_key).Text(),
              c.want)
        << c.name;
  }
}

}  // namespace
}  // namespace orvandel
