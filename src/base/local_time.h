// The local calendar time of a moment, the same on every system.
#pragma once

#include <ctime>

namespace orvandel::local_time {

/// The broken-down local time of when (local_time_posix.cpp, local_time_windows.cpp).
std::tm Of(std::time_t when);

}  // namespace orvandel::local_time
