#include "net/tcp_socket.h"

#include "net/socket_list.h"

namespace ql::net {

using platform::kInvalidSocket;
using platform::SocketHandle;

void SetNoDelay(SocketHandle s) {
  const int on = 1;
  const int error = platform::GetThreadError();
  // A socket that refuses the option still works, only slower.
  platform::SocketSetOption(s, platform::kIpProtoTcp, platform::kTcpNoDelay, &on, sizeof on);
  platform::SetThreadError(error);
}

// Only this class's part: a derived class has already closed its own in its
// destructor, and a virtual Close here would no longer reach it.
TcpSocket::~TcpSocket() { CloseHandle(); }

TcpSocket::HandleUse::HandleUse(TcpSocket& socket) : socket_(socket) {
  platform::CriticalSectionGuard guard(socket_.useLock_);
  ++socket_.users_;
  handle_ = socket_.handle;
}

// The call's outcome is in the thread's error, which a release must not touch.
TcpSocket::HandleUse::~HandleUse() {
  int error = platform::GetThreadError();
  std::vector<SocketHandle> release;
  {
    platform::CriticalSectionGuard guard(socket_.useLock_);
    if (--socket_.users_ == 0) release.swap(socket_.retained_);
  }
  for (SocketHandle s : release) platform::SocketClose(s);
  platform::SetThreadError(error);
}

// The entry is added before the handle is published, so that a Close from
// another thread finds the entry it retires.
int TcpSocket::Create(int type) {
  SocketHandle s = platform::SocketOpen(platform::kAfInet, type, 0);
  if (s != kInvalidSocket) {
    if (type == platform::kSockStream) SetNoDelay(s);
    AddSocketEntry(s, this);
  }
  platform::CriticalSectionGuard guard(useLock_);
  handle = s;
  return s == kInvalidSocket ? -1 : 0;
}

int TcpSocket::Close() { return CloseHandle(); }

// Under the use lock a racing Close (an abort against the owner's own close)
// takes the handle exactly once, and no use can end and release the handle
// while it is interrupted here. The entry is retired before the handle is
// closed, so the handle number cannot be reused while the list still ties
// it to this object. The list lock is taken first, as wherever both are held.
//
// Every close is counted, also one that finds no handle: work that has none
// yet (a look-up, connects on handles of its own) learns from the count that
// it has been cut short.
int TcpSocket::CloseHandle() {
  ++closes_;
  // Without a handle nothing is called at all, not even a lock.
  if (handle == kInvalidSocket) return 0;
  return ReleaseHandle();
}

int TcpSocket::ReleaseHandle() {
  SocketHandle s;
  {
    platform::CriticalSectionGuard list(SocketListLock());
    platform::CriticalSectionGuard guard(useLock_);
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

// The handle is published before the count is read, and a close counts
// before it reads the handle: so either this sees the close and takes the
// handle back, or the close sees the handle and closes it (or both, and the
// exchange in ReleaseHandle lets only one of them close it).
int TcpSocket::AdoptConnected(SocketHandle s, unsigned closesSeen) {
  {
    platform::CriticalSectionGuard list(SocketListLock());
    platform::CriticalSectionGuard guard(useLock_);
    AddSocketEntry(s, this);
    handle = s;
    connected = 1;
  }
  if (closes_ == closesSeen) return 0;
  ReleaseHandle();
  return -1;
}

SocketHandle TcpSocket::GiveUpConnected() {
  platform::CriticalSectionGuard list(SocketListLock());
  platform::CriticalSectionGuard guard(useLock_);
  if (users_ > 0 || connected == 0) return kInvalidSocket;
  SocketHandle s = handle.exchange(kInvalidSocket);
  if (s == kInvalidSocket) return s;
  connected = 0;
  MarkSocketEntryDead(s);
  return s;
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
  platform::CriticalSectionGuard guard(target->useLock_);
  target->handle = s;
  return 0;
}

int TcpSocket::Connect(const void* address, int length) {
  HandleUse use(*this);
  int result = platform::SocketConnect(use.handle(), address, length);
  if (result == 0) {
    platform::CriticalSectionGuard guard(useLock_);
    if (handle == use.handle()) connected = 1;
  }
  return result;
}

int TcpSocket::ConnectV4(std::uint32_t address, int port) {
  platform::SocketAddressV4 target{};
  target.family = platform::kAfInet;
  target.port = platform::HostToNetShort(static_cast<std::uint16_t>(port));
  target.address = address;
  return Connect(&target, sizeof target);
}

int TcpSocket::Send(const void* data, int length, int flags) {
  HandleUse use(*this);
  return platform::SocketSend(use.handle(), data, length, flags);
}

int TcpSocket::Recv(void* buffer, int length, int flags) {
  HandleUse use(*this);
  return platform::SocketRecv(use.handle(), buffer, length, flags);
}

int TcpSocket::WaitReadable(std::uint32_t milliseconds) {
  HandleUse use(*this);
  return platform::SocketWaitReadable(use.handle(), milliseconds);
}

int TcpSocket::SetOption(int option, const void* value, int valueLength, int level) {
  HandleUse use(*this);
  return platform::SocketSetOption(use.handle(), level, option, value, valueLength);
}

int TcpSocket::SetReceiveTimeout(std::int32_t milliseconds) {
  return SetOption(platform::kSoRcvTimeo, &milliseconds, sizeof milliseconds, platform::kSolSocket);
}

}  // namespace ql::net
