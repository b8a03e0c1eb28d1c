/*
 * Checks base64::Encode and Decode against known texts, over all 256 byte values, and on texts
 * that Decode must refuse. Decode gives an optional, so an empty text decodes to an empty value
 * and not to a missing one.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace orvandel {
namespace {

TEST(Base64, EncodesWithPaddingAndDecodesBack) {
  const struct {
    std::string bytes, text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {std::string("\xff\xfe\x00\x3e", 4), "//4APg=="},
      {"äöü", "w6TDtsO8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64::Encode(c.bytes), c.text);
    EXPECT_EQ(base64::Decode(c.text), c.bytes) << c.text;
  }
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(base64::Decode(base64::Encode(all)), all);
}

// "Zh==" has the leading bits of "f" but leaves unused bits set, so it is refused where "Zg==" is
// taken.
TEST(Base64, RefusesAnythingButTheOneCanonicalText) {
  for (const char* text : {"Zg", "Zg=", "Zg===", "Zh==", "Zm9=", "Zm 9v", "Zm9v\n",
                           "Z===", "====", "Zm-v", "Zm_v", "=Zm9", "Zg==Zg=="}) {
    EXPECT_FALSE(base64::Decode(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace orvandel
