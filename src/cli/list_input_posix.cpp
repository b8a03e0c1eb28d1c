// Standard input on POSIX systems gives its bytes as they are: nothing to set.
#include "cli/options.h"

namespace orvandel::cli {

void ReadInputAsBytes() {}

}  // namespace orvandel::cli
