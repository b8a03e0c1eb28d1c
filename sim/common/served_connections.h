#pragma once
// A server of the library keeps an idle kept-alive connection until its keep-alive time ends,
// even after it was told to stop; a fake that stops ends those connections itself.

namespace orvandel::sim {

/// Shuts down every connection in this process that was accepted on the port (its local
/// port is this one and it has a peer): the workers serving them find the peer gone at once.
/// Called after the listener is closed.
void EndServedConnections(int port);

}  // namespace orvandel::sim
