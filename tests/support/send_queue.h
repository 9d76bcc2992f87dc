// Whether the client has acknowledged every byte this end of a loopback TCP
// connection sent. A reset throws away what the sender still holds unacknowledged,
// while what has reached the receiver's kernel is still read before the reset
// is reported (Linux, and so wine, whose sockets are Linux's). A server that
// must deliver some bytes before resetting waits for this.
#pragma once

#include "platform/platform.h"

namespace ql::test {

// How long a server waits for the client to take in its bytes before a
// reset. A client that must see the reset, not its own receive timeout,
// waits longer than this.
constexpr int kLongestDeliveryWaitMilliseconds = 10000;

enum class SendQueue { kEmpty, kPending, kGone, kUnknown };

// local: this end's address; peer: the client's. kGone when the kernel no
// longer lists the connection; kUnknown where its table of TCP sockets
// (/proc/net/tcp, which a program under wine reaches too) cannot be read.
SendQueue SendQueueState(const platform::SocketAddressV4& local, const platform::SocketAddressV4& peer);

}  // namespace ql::test
