// A stream socket handle with thin calls of the socket functions. Results are
// the socket library's own, passed through: no operation keeps an error of its
// own, callers read platform::SocketError() where they need the cause.
//
// Every handle opened here has an entry in the socket list, and every close
// retires it. Close may run on another thread while a call is blocked on the
// handle (that is how a transfer is cut short), so the fields that both sides
// touch are atomic, and every call holds a use of the handle: a Close that
// meets a use interrupts the handle, which wakes the call, and leaves its
// release to the last use. The handle's value therefore cannot pass to a
// socket opened elsewhere while a call of this object may still reach it.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace ql::net {

class SocketListener;

// Every stream the library opens sends without Nagle's delay: each request
// goes out in one send already, so holding its last segment back until the
// previous one is acknowledged (which the peer's delayed ACK postpones)
// only costs a round trip, most visibly after a TLS handshake's last flight.
void SetNoDelay(platform::SocketHandle s);

class TcpSocket {
 public:
  TcpSocket() = default;
  virtual ~TcpSocket();
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  // 0, or -1 when no socket could be opened. Expects an object without a
  // handle: callers close first.
  virtual int Create(int type);
  // 0 when there was nothing to close, otherwise the result of closing; 0
  // (or -1 with 10038) when a call of another thread is using the handle:
  // that call then fails with 10004 and the handle is released as it ends.
  // Either way the handle is gone from this object and connected is 0 before
  // Close returns, so a connection made later is never marked by it.
  virtual int Close();
  // 0, or the positive socket error of a failed accept (target's handle -1).
  virtual int Accept(TcpSocket* target, void* address, int* addressLength);
  virtual int AsyncSelect(int mask) = 0;
  // Makes s, a handle connected elsewhere, this object's (in the socket list,
  // connected 1), unless a Close has come since CloseCount() gave
  // closesSeen: then s is closed and the result is -1 (a Close racing with
  // the adoption may instead close s just after it, as it would any
  // handle). Expects an object without a handle.
  virtual int AdoptConnected(platform::SocketHandle s, unsigned closesSeen);
  // The opposite: gives the connected handle up without closing it (its
  // entry leaves the socket list, connected becomes 0; no close is
  // counted), for the caller to keep. kInvalidSocket when there is none, or
  // while a call of another thread is using it. A Close racing with this
  // either closed the handle first (then there is none) or finds none.
  virtual platform::SocketHandle GiveUpConnected();
  // How often Close has been called. Work that holds no handle yet (looking
  // a name up, connecting on handles of its own) compares it to learn that
  // it has been cut short.
  unsigned CloseCount() const { return closes_.load(); }

  // connected becomes 1 only if the handle connected is still this object's.
  int Connect(const void* address, int length);
  int Send(const void* data, int length, int flags);
  int Recv(void* buffer, int length, int flags);
  // 1 when something waits to be received (or the peer closed), 0 when
  // milliseconds passed first, -1 on failure.
  int WaitReadable(std::uint32_t milliseconds);
  int SetOption(int option, const void* value, int valueLength, int level);
  // Connect to an IPv4 address (network byte order, as InetAddr gives it)
  // and a port in host order; results as Connect's.
  int ConnectV4(std::uint32_t address, int port);
  // How long each later receive may wait, in milliseconds (0: no limit);
  // results as SetOption's.
  int SetReceiveTimeout(std::int32_t milliseconds);

  std::atomic<int> connected{0};
  // Set by the owner; the network event thread reads them while it runs.
  std::atomic<SocketListener*> listener{nullptr};
  std::atomic<platform::SocketHandle> handle{platform::kInvalidSocket};
  std::atomic<std::uint32_t> deadline{0};  // on the TickCount scale
  std::atomic<int> deadlineArmed{0};

 protected:
  // Taken before the handle is read, so that a Close between reading the
  // handle and using it sees the use.
  class HandleUse {
   public:
    explicit HandleUse(TcpSocket& socket);
    ~HandleUse();
    HandleUse(const HandleUse&) = delete;
    HandleUse& operator=(const HandleUse&) = delete;
    platform::SocketHandle handle() const { return handle_; }

   private:
    TcpSocket& socket_;
    platform::SocketHandle handle_;
  };

 private:
  int CloseHandle();
  int ReleaseHandle();  // CloseHandle's work, without counting a close

  // The platform's lock, not std::mutex: on Windows that may reset the
  // thread's error, which holds the outcome of the call just made.
  platform::CriticalSection useLock_;
  std::atomic<unsigned> closes_{0};
  int users_ = 0;                                 // guarded by useLock_
  std::vector<platform::SocketHandle> retained_;  // closed while in use; released by the last use
};

}  // namespace ql::net
