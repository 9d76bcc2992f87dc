// A TcpSocket with one network event object, so that it can select network
// events and be watched by the network event thread.
#pragma once

#include <atomic>

#include "net/tcp_socket.h"
#include "platform/platform.h"

namespace ql::net {

class EventSocket : public TcpSocket {
 public:
  EventSocket() = default;
  ~EventSocket() override;

  // A failed event object is kept as null: waiting on it fails with an
  // invalid handle, which the event thread tolerates.
  int Create(int type) override;
  int Close() override;
  int AdoptConnected(platform::SocketHandle s, unsigned closesSeen) override;
  // The event object stays with this object (closed here); the handle goes
  // without any event selected on it.
  platform::SocketHandle GiveUpConnected() override;
  // target must be an EventSocket to receive an event object of its own.
  int Accept(TcpSocket* target, void* address, int* addressLength) override;
  // Selects mask on the event object and makes sure the event thread runs;
  // the result is the selection's.
  int AsyncSelect(int mask) override;

  std::atomic<platform::EventHandle> event{nullptr};

 private:
  void CloseEvent();
};

}  // namespace ql::net
