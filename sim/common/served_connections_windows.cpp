#include "sim/common/served_connections.h"

namespace orvandel::sim {

// Windows lists no open sockets of a process: its connections end with their keep-alive time.
void EndServedConnections(int) {}

}  // namespace orvandel::sim
