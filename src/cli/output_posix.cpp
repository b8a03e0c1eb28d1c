// A closed pipe on POSIX: the first write to it would end the program with SIGPIPE.
#include <signal.h>

#include "cli/output.h"

namespace orvandel::cli {

// Ignored, the signal turns into a failed write (EPIPE) that the streams keep as their
// state. The command line starts no other program, so no child inherits it.
void KeepRunningOnClosedOutput() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace orvandel::cli
