#include <cerrno>
#include <system_error>

#include "files/system_error.h"

namespace orvandel::files {

int LastSystemError() { return errno; }

// The generic category gives strerror's text without strerror's shared buffer.
std::string SystemErrorText(int code) { return std::generic_category().message(code); }

std::string LastSystemErrorText() { return SystemErrorText(LastSystemError()); }

}  // namespace orvandel::files
