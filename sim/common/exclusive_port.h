#pragma once
// The fakes bind fixed ports in the demo: a second fake on a taken port must fail to start.
#include <httplib.h>

namespace orvandel::sim {

/// Makes the server bind its port without SO_REUSEPORT (the library's default sets it), so a
/// second fake on the same fixed port fails instead of silently sharing its connections.
void KeepPortExclusive(httplib::Server& server);

}  // namespace orvandel::sim
