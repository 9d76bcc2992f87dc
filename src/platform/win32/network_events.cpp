// Winsock 2 network event objects, one call each.
#include <winsock2.h>

#include "platform/platform.h"
#include "platform/win32/socket_state.h"
#include "platform/win32/system_calls.h"

namespace ql::platform {

EventHandle EventCreate() { return ::WSACreateEvent(); }

bool EventClose(EventHandle event) { return ::WSACloseEvent(event) != FALSE; }

// A selection, even of nothing, leaves the socket non-blocking for good.
int EventSelect(SocketHandle s, EventHandle event, int mask) {
  int result = ::WSAEventSelect(s, event, mask);
  if (result == 0) win32::MarkSelected(s);
  return result;
}

std::uint32_t EventWaitAny(std::uint32_t count, const EventHandle* events, std::uint32_t milliseconds) {
  return win32::Sys().waitForMultipleEvents(count, events, FALSE, milliseconds, FALSE);
}

int EventEnumerate(SocketHandle s, EventHandle event, NetworkEvents* out) {
  return ::WSAEnumNetworkEvents(s, event, reinterpret_cast<WSANETWORKEVENTS*>(out));
}

}  // namespace ql::platform
