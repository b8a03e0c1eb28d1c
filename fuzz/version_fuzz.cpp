// The version rule over any texts an update server might send: normalising and comparing
// never crash, and the comparison is an order (reflexive, antisymmetric, transitive).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "update/version.h"
#include "version_oracle.h"

using namespace orvandel;

// Cuts the input into three texts: c is normalised, and the three are compared pairwise to test
// the ordering laws. Normalize is held against a regular expression that serves as a second
// implementation.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string a = input.ConsumeRandomLengthString(64);
  const std::string b = input.ConsumeRandomLengthString(64);
  const std::string c = input.ConsumeRemainingBytesAsString();

  const std::string normal = version::Normalize(c);
  if (c.size() <= 256)
    fuzz::Check(normal == oracle::NormalizeByRegex(c), "the dotted form as the rule reads it");
  fuzz::Check(version::Normalize(normal) == normal, "normalising twice changes nothing");
  (void)version::Split(c);

  fuzz::Check(version::Compare(c, c) == 0, "a version equals itself");
  const int ab = version::Compare(a, b);
  const int bc = version::Compare(b, c);
  const int ac = version::Compare(a, c);
  // The results must mirror in size as well as sign: a 2 one way needs -2 the other.
  fuzz::Check(ab == -version::Compare(b, a), "swapping the sides flips the result");
  fuzz::Check(version::Greater(a, b) == (ab > 0), "Greater is Compare > 0");
  if (ab <= 0 && bc <= 0) fuzz::Check(ac <= 0, "order is transitive");
  if (ab >= 0 && bc >= 0) fuzz::Check(ac >= 0, "order is transitive");
  return 0;
}
