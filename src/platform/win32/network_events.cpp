// Winsock 2 network event objects, one call each.
#include <winsock2.h>

#include "platform/platform.h"

namespace ql::platform {

static_assert(FD_MAX_EVENTS == 10, "network events record");
static_assert(WSA_WAIT_TIMEOUT == kWaitTimeout && WSA_WAIT_FAILED == kWaitFailed, "wait results");
static_assert(FD_READ == kFdRead && FD_WRITE == kFdWrite && FD_OOB == kFdOob && FD_ACCEPT == kFdAccept &&
                  FD_CONNECT == kFdConnect && FD_CLOSE == kFdClose,
              "network event bits");

EventHandle EventCreate() { return ::WSACreateEvent(); }

bool EventClose(EventHandle event) { return ::WSACloseEvent(event) != FALSE; }

int EventSelect(SocketHandle s, EventHandle event, int mask) { return ::WSAEventSelect(s, event, mask); }

std::uint32_t EventWaitAny(std::uint32_t count, const EventHandle* events, std::uint32_t milliseconds) {
  return ::WSAWaitForMultipleEvents(count, events, FALSE, milliseconds, FALSE);
}

int EventEnumerate(SocketHandle s, EventHandle event, NetworkEvents* out) {
  WSANETWORKEVENTS record;
  int result = ::WSAEnumNetworkEvents(s, event, &record);
  if (result == 0) {
    out->networkEvents = static_cast<int>(record.lNetworkEvents);
    for (int i = 0; i < FD_MAX_EVENTS; ++i) out->errorCode[i] = record.iErrorCode[i];
  }
  return result;
}

}  // namespace ql::platform
