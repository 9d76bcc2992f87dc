// The one background thread of the socket layer: it waits on the event
// objects of every socket with selected events, tells each socket's listener
// what happened, reports sockets whose deadline has passed, and removes
// retired entries from the socket list. It runs only while some socket is
// watched.
#pragma once

#include <cstdint>

namespace ql::net {

class SocketListener;

// How long one wait on a batch of event objects lasts; it bounds how late
// a cycle notices deadlines and new selections.
constexpr std::uint32_t kEventWaitMilliseconds = 10;

// Starts the thread unless one is running. Whether it could start is not
// reported; a thread that fails to start leaves the flag clear, so the next
// selection tries again.
void EnsureNetworkEventThread();

// The network-events word taken as a whole: exactly one of read, write,
// accept, connect or close calls that operation; anything else, including
// several events reported together, calls nothing.
void DispatchNetworkEvents(SocketListener& listener, int word);

// Plain unsigned comparison on the tick-count scale: a deadline equal to the
// tick count has passed.
bool DeadlinePassed(std::uint32_t deadline, std::uint32_t now);

}  // namespace ql::net
