// Winsock 2 network event objects, one call each.
#include <winsock2.h>

#include <cstddef>

#include "platform/platform.h"
#include "platform/win32/socket_state.h"

namespace ql::platform {

static_assert(sizeof(NetworkEvents) == sizeof(WSANETWORKEVENTS) &&
                  offsetof(NetworkEvents, errorCode) == offsetof(WSANETWORKEVENTS, iErrorCode),
              "network events record");
static_assert(WSA_WAIT_TIMEOUT == kWaitTimeout && WSA_WAIT_FAILED == kWaitFailed, "wait results");
static_assert(FD_READ == kFdRead && FD_WRITE == kFdWrite && FD_OOB == kFdOob && FD_ACCEPT == kFdAccept &&
                  FD_CONNECT == kFdConnect && FD_CLOSE == kFdClose,
              "network event bits");

EventHandle EventCreate() { return ::WSACreateEvent(); }

bool EventClose(EventHandle event) { return ::WSACloseEvent(event) != FALSE; }

// A selection, even of nothing, leaves the socket non-blocking for good.
int EventSelect(SocketHandle s, EventHandle event, int mask) {
  int result = ::WSAEventSelect(s, event, mask);
  if (result == 0) win32::MarkSelected(s);
  return result;
}

std::uint32_t EventWaitAny(std::uint32_t count, const EventHandle* events, std::uint32_t milliseconds) {
  return ::WSAWaitForMultipleEvents(count, events, FALSE, milliseconds, FALSE);
}

int EventEnumerate(SocketHandle s, EventHandle event, NetworkEvents* out) {
  return ::WSAEnumNetworkEvents(s, event, reinterpret_cast<WSANETWORKEVENTS*>(out));
}

}  // namespace ql::platform
