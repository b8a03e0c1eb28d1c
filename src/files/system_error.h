// The system's own words for a failed call, one helper per system (system_error_posix.cpp,
// system_error_windows.cpp), so that every message of the file layer names the reason alike.
#pragma once

#include <string>

namespace orvandel::files {

/// The code of the last failed system call of this thread: errno, or GetLastError().
int LastSystemError();

/// The system's message for an error code (an errno value, or a GetLastError() value), one
/// line without a trailing line break; "Fehler N" when the system has no message for it.
std::string SystemErrorText(int code);

/// SystemErrorText(LastSystemError()).
std::string LastSystemErrorText();

}  // namespace orvandel::files
