#include "net/tcp_socket.h"

#include "net/socket_list.h"

namespace ql::net {

using platform::kInvalidSocket;
using platform::SocketHandle;

// Only this class's part: a derived class has already closed its own in its
// destructor, and a virtual Close here would no longer reach it.
TcpSocket::~TcpSocket() { CloseHandle(); }

TcpSocket::HandleUse::HandleUse(TcpSocket& socket) : socket_(socket) {
  std::lock_guard<std::mutex> guard(socket_.useLock_);
  ++socket_.users_;
  handle_ = socket_.handle;
}

// The call's outcome is in the thread's error, which neither the lock (on
// Windows a lock may reset it) nor a release may touch.
TcpSocket::HandleUse::~HandleUse() {
  int error = platform::GetThreadError();
  std::vector<SocketHandle> release;
  {
    std::lock_guard<std::mutex> guard(socket_.useLock_);
    if (--socket_.users_ == 0) release.swap(socket_.retained_);
  }
  for (SocketHandle s : release) platform::SocketClose(s);
  platform::SetThreadError(error);
}

// The entry is added before the handle is published, so that a Close from
// another thread finds the entry it retires.
int TcpSocket::Create(int type) {
  SocketHandle s = platform::SocketOpen(platform::kAfInet, type, 0);
  if (s != kInvalidSocket) AddSocketEntry(s, this);
  std::lock_guard<std::mutex> guard(useLock_);
  handle = s;
  return s == kInvalidSocket ? -1 : 0;
}

int TcpSocket::Close() { return CloseHandle(); }

// Under the use lock a racing Close (an abort against the owner's own close)
// takes the handle exactly once, and no use can end and release the handle
// while it is interrupted here. The entry is retired before the handle is
// closed, so the handle number cannot be reused while the list still ties
// it to this object. The list lock is taken first, as wherever both are held.
int TcpSocket::CloseHandle() {
  SocketHandle s;
  {
    platform::CriticalSectionGuard list(SocketListLock());
    std::lock_guard<std::mutex> guard(useLock_);
    ++closes_;
    s = handle.exchange(kInvalidSocket);
    if (s == kInvalidSocket) return 0;
    connected = 0;
    MarkSocketEntryDead(s);
    if (users_ > 0) {
      retained_.push_back(s);
      return platform::SocketInterrupt(s);
    }
  }
  return platform::SocketClose(s);
}

// Checked and published under both locks, as CloseHandle counts, so a Close
// either comes first and is seen here or finds the handle to close.
int TcpSocket::AdoptConnected(SocketHandle s, unsigned closesSeen) {
  {
    platform::CriticalSectionGuard list(SocketListLock());
    std::lock_guard<std::mutex> guard(useLock_);
    if (closes_ == closesSeen) {
      AddSocketEntry(s, this);
      handle = s;
      connected = 1;
      return 0;
    }
  }
  platform::SocketClose(s);
  return -1;
}

int TcpSocket::Accept(TcpSocket* target, void* address, int* addressLength) {
  SocketHandle s;
  {
    HandleUse use(*this);
    s = platform::SocketAccept(use.handle(), address, addressLength);
  }
  if (s == kInvalidSocket) {
    int error = platform::SocketError();
    target->handle = kInvalidSocket;
    platform::SetThreadError(error);
    return error;
  }
  AddSocketEntry(s, target);
  std::lock_guard<std::mutex> guard(target->useLock_);
  target->handle = s;
  return 0;
}

int TcpSocket::Connect(const void* address, int length) {
  HandleUse use(*this);
  int result = platform::SocketConnect(use.handle(), address, length);
  if (result == 0) {
    std::lock_guard<std::mutex> guard(useLock_);
    if (handle == use.handle()) connected = 1;
  }
  return result;
}

int TcpSocket::Send(const void* data, int length, int flags) {
  HandleUse use(*this);
  return platform::SocketSend(use.handle(), data, length, flags);
}

int TcpSocket::Recv(void* buffer, int length, int flags) {
  HandleUse use(*this);
  return platform::SocketRecv(use.handle(), buffer, length, flags);
}

int TcpSocket::SetOption(int option, const void* value, int valueLength, int level) {
  HandleUse use(*this);
  return platform::SocketSetOption(use.handle(), level, option, value, valueLength);
}

}  // namespace ql::net
