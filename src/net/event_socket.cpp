#include "net/event_socket.h"

#include "net/network_event_thread.h"
#include "net/socket_list.h"

namespace ql::net {

EventSocket::~EventSocket() { CloseEvent(); }

int EventSocket::Create(int type) {
  if (TcpSocket::Create(type) == -1) return -1;
  event = platform::EventCreate();
  SetSocketEntryEvent(handle, event);
  return 0;
}

int EventSocket::Close() {
  CloseEvent();
  return TcpSocket::Close();
}

int EventSocket::AdoptConnected(platform::SocketHandle s, unsigned closesSeen) {
  if (TcpSocket::AdoptConnected(s, closesSeen) == -1) return -1;
  event = platform::EventCreate();
  SetSocketEntryEvent(s, event);
  return 0;
}

platform::SocketHandle EventSocket::GiveUpConnected() {
  if (connected == 0) return platform::kInvalidSocket;
  CloseEvent();
  return TcpSocket::GiveUpConnected();
}

int EventSocket::Accept(TcpSocket* target, void* address, int* addressLength) {
  int result = TcpSocket::Accept(target, address, addressLength);
  if (result != 0) return result;
  if (auto* eventTarget = dynamic_cast<EventSocket*>(target)) {
    eventTarget->event = platform::EventCreate();
    SetSocketEntryEvent(eventTarget->handle, eventTarget->event);
  }
  return 0;
}

// The mask goes into the entry before the thread's flag is looked at: a
// thread that is just ending either still sees the mask in its last scan or
// has already cleared the flag, and then a new thread is started here.
int EventSocket::AsyncSelect(int mask) {
  int result;
  {
    HandleUse use(*this);
    SetSocketEntryMask(use.handle(), mask);
    result = platform::EventSelect(use.handle(), event, mask);
  }
  EnsureNetworkEventThread();
  return result;
}

// Exchanged like the handle, so that racing closes close the event once.
void EventSocket::CloseEvent() {
  platform::EventHandle e = event.exchange(nullptr);
  if (e == nullptr) return;
  platform::EventClose(e);
  SetSocketEntryMask(handle, 0);
}

}  // namespace ql::net
