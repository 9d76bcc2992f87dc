#include "net/tcp_socket.h"

#include "net/socket_list.h"

namespace ql::net {

using platform::kInvalidSocket;
using platform::SocketHandle;

// Only this class's part: a derived class has already closed its own in its
// destructor, and a virtual Close here would no longer reach it.
TcpSocket::~TcpSocket() { CloseHandle(); }

int TcpSocket::Create(int type) {
  SocketHandle s = platform::SocketOpen(platform::kAfInet, type, 0);
  handle = s;
  if (s == kInvalidSocket) return -1;
  AddSocketEntry(s, this);
  return 0;
}

int TcpSocket::Close() { return CloseHandle(); }

// The exchange lets a Close racing another Close (an abort against the
// owner's own close) close the handle exactly once. The entry is retired
// before the handle is closed, so the handle number cannot be reused while
// the list still ties it to this object.
int TcpSocket::CloseHandle() {
  SocketHandle s = handle.exchange(kInvalidSocket);
  if (s == kInvalidSocket) return 0;
  MarkSocketEntryDead(s);
  int result = platform::SocketClose(s);
  connected = 0;
  return result;
}

int TcpSocket::Accept(TcpSocket* target, void* address, int* addressLength) {
  SocketHandle s = platform::SocketAccept(handle, address, addressLength);
  target->handle = s;
  if (s == kInvalidSocket) return platform::SocketError();
  AddSocketEntry(s, target);
  return 0;
}

int TcpSocket::Connect(const void* address, int length) {
  int result = platform::SocketConnect(handle, address, length);
  if (result == 0) connected = 1;
  return result;
}

int TcpSocket::Send(const void* data, int length, int flags) {
  return platform::SocketSend(handle, data, length, flags);
}

int TcpSocket::Recv(void* buffer, int length, int flags) {
  return platform::SocketRecv(handle, buffer, length, flags);
}

int TcpSocket::SetOption(int option, const void* value, int valueLength, int level) {
  return platform::SocketSetOption(handle, level, option, value, valueLength);
}

}  // namespace ql::net
