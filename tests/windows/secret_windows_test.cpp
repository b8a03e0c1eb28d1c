#include <gtest/gtest.h>
#include <windows.h>

#include <dpapi.h>

#include <string>

#include "base/base64.h"
#include "files/secret.h"

namespace orvandel {
namespace {

TEST(ProtectedSecretsOnWindows, RoundTripThroughTheUsersDataProtection) {
  const std::string values[] = {"a", "geheim", "äöü € \"<&>\"", std::string(3000, 'x')};
  for (const auto& plain : values) {
    auto [sealed, err] = secret::Protect(plain);
    ASSERT_FALSE(err) << err.Text();
    EXPECT_TRUE(secret::IsProtected(sealed));
    if (plain.size() > 3) {
      EXPECT_EQ(sealed.find(plain), std::string::npos);
    }
    auto [opened, open_err] = secret::Unprotect(sealed);
    EXPECT_FALSE(open_err) << open_err.Text();
    EXPECT_EQ(opened, plain);
  }
  EXPECT_EQ(secret::Protect("").first, "");
}

TEST(ProtectedSecretsOnWindows, DamagedOrForeignValuesGiveAnError) {
  auto [sealed, err] = secret::Protect("geheim");
  ASSERT_FALSE(err) << err.Text();
  // One byte of the protected blob changed, inside its encrypted part.
  std::string blob = *base64::Decode(sealed.substr(secret::kPrefix.size()));
  blob[blob.size() - 30] = static_cast<char>(blob[blob.size() - 30] ^ 0x5A);
  const std::string cases[] = {
      "geheim",
      std::string(secret::kPrefix) + "!!!",
      std::string(secret::kPrefix) + "AAAA",
      std::string(secret::kPrefix) + base64::Encode(blob),
      // What the key-file protection of another system writes: not a data-protection blob.
      std::string(secret::kPrefix) + base64::Encode(std::string(64, '\x42')),
  };
  for (const auto& text : cases) {
    auto [plain, open_err] = secret::Unprotect(text);
    EXPECT_TRUE(open_err) << text;
    EXPECT_EQ(plain, "");
  }
}

// The associated data is DPAPI's optional entropy: a blob moved to another entry or address
// does not open; a blob of the earlier form (no entropy) still does.
TEST(ProtectedSecretsOnWindows, BoundValuesOpenOnlyWithTheirAssociatedData) {
  const std::string erp = "entry: proffix.passwort\naddress: https://erp.example.ch:1500\n";
  auto [sealed, err] = secret::Protect("digest", erp);
  ASSERT_FALSE(err) << err.Text();
  EXPECT_TRUE(secret::IsBound(sealed));
  secret::Failure failure = secret::Failure::kOther;
  EXPECT_EQ(secret::Unprotect(sealed, erp, &failure).first, "digest");
  EXPECT_EQ(failure, secret::Failure::kNone);
  for (const std::string& other :
       {std::string("entry: alltron.passwort\naddress: https://erp.example.ch:1500\n"),
        std::string("entry: proffix.passwort\naddress: https://erp.evil.ch:1500\n")}) {
    auto [plain, open_err] = secret::Unprotect(sealed, other, &failure);
    EXPECT_TRUE(open_err) << other;
    EXPECT_EQ(plain, "") << other;
    EXPECT_EQ(failure, secret::Failure::kNoMatch) << other;
  }

  // The earlier form: the same blob kind, protected without entropy.
  DATA_BLOB in{static_cast<DWORD>(6), reinterpret_cast<BYTE*>(const_cast<char*>("geheim"))};
  DATA_BLOB out{};
  ASSERT_TRUE(CryptProtectData(&in, L"Orvandel", nullptr, nullptr, nullptr,
                               CRYPTPROTECT_UI_FORBIDDEN, &out));
  const std::string earlier =
      std::string(secret::kPrefix) +
      base64::Encode(std::string(reinterpret_cast<char*>(out.pbData), out.cbData));
  LocalFree(out.pbData);
  EXPECT_FALSE(secret::IsBound(earlier));
  EXPECT_EQ(secret::Unprotect(earlier, erp).first, "geheim");
}

}  // namespace
}  // namespace orvandel
