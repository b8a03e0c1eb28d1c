// A closed pipe on Windows: a write to it fails (ERROR_NO_DATA, ERROR_BROKEN_PIPE) and the
// streams keep that as their state; nothing ends the program, so there is nothing to set.
#include "cli/output.h"

namespace orvandel::cli {

void KeepRunningOnClosedOutput() {}

}  // namespace orvandel::cli
