#include <gtest/gtest.h>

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

}  // namespace
}  // namespace orvandel
