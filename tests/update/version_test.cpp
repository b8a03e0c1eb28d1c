#include "update/version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvandel {
namespace {

TEST(VersionNormalize, DottedFormsBecomeFourPartsWithTheirSuffix) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"1.2", "1.2.0.0"},
      {"1.2.0", "1.2.0.0"},
      {"1.2.3.4", "1.2.3.4"},
      {"v1.3.4", "1.3.4.0"},
      {"V2", "2.0.0.0"},
      {"1.0.0-beta2", "1.0.0.0-beta2"},
      {"1.0b3", "1.0.0.0-beta3"},
      {"1.0.0a", "1.0.0.0-alpha"},
      {"1.0.0_ALPHA.1", "1.0.0.0-alpha1"},
      {"2.0.0RC1", "2.0.0.0-RC1"},
      {"2.0.0-rc-2", "2.0.0.0-RC2"},
      {"1.0.0-pl1", "1.0.0.0-patch1"},
      {"1.0.0p", "1.0.0.0-patch"},
      {"1.0.0.patch7", "1.0.0.0-patch7"},
      {"1.0.0-stable", "1.0.0.0"},
      {"1.0.0-Stable2", "1.0.0.0"},
      {"1.0.0-dev", "1.0.0.0-dev"},
      {"1.0.0-beta1-dev", "1.0.0.0-beta1-dev"},
      {"1.0.0.rc1.DEV", "1.0.0.0-RC1-dev"},
      // No known form: kept as they are.
      {"1.2.0\n", "1.2.0\n"},
      {" 1.2.0", " 1.2.0"},
      {"master", "master"},
      {"2024.01.15", "2024.01.15"},
      {"1.2.3.4.5", "1.2.3.4.5"},
      {"1.0.0-gamma", "1.0.0-gamma"},
      {"1.0 as 2.0", "1.0 as 2.0"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(version::Normalize(c.in), c.out) << c.in;
}

// A run of separators counts as one. A change between digits and other characters also cuts, and a
// word at the very start or end leaves an empty part on that side.
TEST(VersionSplit, SeparatorsAndWordRunsMakeTheParts) {
  using Parts = std::vector<std::string>;
  const struct {
    std::string in;
    Parts out;
  } cases[] = {
      {"1.2.0.0", {"1", "2", "0", "0"}},
      {"1.2.0.0-beta2", {"1", "2", "0", "0", "beta", "2"}},
      {"1.2.0\n", {"1", "2", "0", "\n", ""}},
      {"1_2+3-4", {"1", "2", "3", "4"}},
      {"1..2...3", {"1", "2", "3"}},
      {"1.0rc1", {"1", "0", "rc", "1"}},
      {"master", {"", "master", ""}},
      {"<p>1</p>", {"", "<p>", "1", "</p>", ""}},
      {"", {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(version::Split(c.in), c.out) << c.in;
}

// Parts are weighed as numbers, so 1.10.0 beats 1.9.0 and 1.000002 equals 1.2; a digit run too
// long for a machine integer must still rank high.
TEST(VersionCompare, OrdersByPartValues) {
  const struct {
    std::string a, b;
    int want;  // Compare(a, b)
  } cases[] = {
      {"1.2.1", "1.2.0", 1},
      {"1.10.0", "1.9.0", 1},
      {"1.2", "1.2.0", 0},
      {"1.2.0.0", "1.2", 0},
      {"2", "1.99.99", 1},
      {"1.2.0-beta", "1.2.0", -1},
      // A version text with its line break is compared in its raw split form: the break is
      // a word worth -7, so only higher numbers before it count as newer.
      {"1.2.0\n", "1.2.0", -1},
      {"1.2.1\n", "1.2.0", 1},
      {"1.3\n", "1.2.0", 1},
      {"1.2.0\r\n", "1.2.0", -1},
      {"v1.2.1", "1.2.0", 1},
      {"v1.2.0", "1.2", 0},
      {"1.2.0-alpha", "1.2.0-beta", -1},
      {"1.2.0a1", "1.2.0-alpha.1", 0},
      {"1.2.0b2", "1.2.0-beta2", 0},
      {"1.2.0-beta2", "1.2.0-beta10", -1},
      {"1.2.0-beta3", "1.2.0-RC1", -1},
      {"1.2.0-rc1", "1.2.0RC1", 0},
      {"1.2.0-RC1", "1.2.0", -1},
      {"1.2.0-dev", "1.2.0-alpha", -1},
      {"1.2.0-beta1-dev", "1.2.0-beta1", -1},
      {"1.2.0-stable", "1.2.0", 0},
      // Patch releases follow their release.
      {"1.2.0-pl1", "1.2.0", 1},
      {"1.2.0p1", "1.2.0-pl1", 0},
      {"1.2.0-p2", "1.2.1", -1},
      // Texts of no known form: a leading word leaves an empty, so smaller, first part.
      {"master", "1.2.0", -1},
      {"1.2.0", "master", 1},
      {"<!DOCTYPE html>\n<html><body>404 Not Found</body></html>\n", "1.2.0", -1},
      {"", "1.2.0", -1},
      {"", "", 0},
      {"2024.01.15", "1.2.0", 1},
      {"1.99999999999999999999999", "1.2", 1},
      {"1.000002", "1.2", 0},
      {"1.2.0-gamma", "1.2.0", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(version::Compare(c.a, c.b), c.want) << c.a << " vs " << c.b;
    // Swapping the sides must flip the sign exactly, so an equal pair has to give 0 both ways.
    EXPECT_EQ(version::Compare(c.b, c.a), -c.want) << c.b << " vs " << c.a;
    // Greater is strict: a pair that compares as 0 must give false.
    EXPECT_EQ(version::Greater(c.a, c.b), c.want > 0) << c.a << " > " << c.b;
  }
}

}  // namespace
}  // namespace orvandel
