// How far the bytes one end of a loopback TCP connection sent have got: still
// held by the sender, or acknowledged by the receiver's kernel, or read by the
// receiving program as well. A reset throws away what the sender still holds,
// while what has reached the receiver's kernel is still read before the reset
// is reported (Linux, and so wine, whose sockets are Linux's). A server that
// must deliver some bytes before resetting waits until they are acknowledged;
// one whose client must be waiting for more when the reset comes, until they
// are read.
#pragma once

#include <vector>

#include "platform/platform.h"

namespace ql::test {

// How long a server waits for the client to take in its bytes before a
// reset. A client that must see the reset, not its own receive timeout,
// waits longer than this.
constexpr int kLongestDeliveryWaitMilliseconds = 10000;

enum class Queue { kEmpty, kPending, kGone, kUnknown };

// local: the end whose queue is asked for; remote: the other end. kGone when
// the kernel no longer lists the connection; kUnknown where its table of TCP
// sockets (/proc/net/tcp, which a program under wine reaches too) cannot be
// read.
Queue SendQueue(const platform::SocketAddressV4& local, const platform::SocketAddressV4& remote);
Queue ReceiveQueue(const platform::SocketAddressV4& local, const platform::SocketAddressV4& remote);

// How many of the connections from clients to server the client still holds
// open: its end listed as established, or as waiting for its own close once
// the server has closed (CLOSE_WAIT). An end the client closed is listed in
// one of the closing states or no longer at all. -1 where the table cannot be
// read.
int OpenClientEnds(const std::vector<platform::SocketAddressV4>& clients, const platform::SocketAddressV4& server);

}  // namespace ql::test
