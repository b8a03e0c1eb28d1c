#include "sim/common/exclusive_port.h"

namespace orvandel::sim {

// The library's default on Windows already binds the port exclusively.
void KeepPortExclusive(httplib::Server&) {}

}  // namespace orvandel::sim
