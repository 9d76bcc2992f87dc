// What a socket's owner implements to hear about the socket's network events.
// The network event thread calls these, always with error 0; results are not
// used. Every operation has an empty default so a listener overrides only the
// events it selects.
#pragma once

namespace ql::net {

class SocketListener {
 public:
  // Out-of-band data is never dispatched; the slot keeps the order of the
  // operations after it.
  virtual int OnOutOfBand(int /*error*/) { return 0; }
  virtual int OnRead(int /*error*/) { return 0; }
  virtual int OnAccept(int /*error*/) { return 0; }
  virtual int OnConnect(int /*error*/) { return 0; }
  // Also a passed deadline or a stop request.
  virtual int OnClose(int /*error*/) { return 0; }
  virtual int OnWrite(int /*error*/) { return 0; }

 protected:
  // Listeners belong to the socket's owner and are never deleted through
  // this interface.
  ~SocketListener() = default;
};

}  // namespace ql::net
