// Non-blocking connects awaited together with select: a connect that failed
// shows in the exception set, one that succeeded in the write set.
#include <winsock2.h>

#include "platform/resolver.h"
#include "platform/win32/system_calls.h"

namespace ql::platform {

int SocketConnectBegin(SocketHandle s, const void* address, int length) {
  u_long on = 1;
  if (::ioctlsocket(s, FIONBIO, &on) != 0) return kSocketError;
  if (win32::Sys().connect(s, static_cast<const sockaddr*>(address), length) == 0) return 0;
  return kSocketError;  // WSAEWOULDBLOCK while under way
}

int SocketConnectPoll(const SocketHandle* sockets, int count, std::uint32_t milliseconds, int* outcomes) {
  if (count < 0 || count > kMaxConnectsPolled) {
    ::WSASetLastError(kWsaEinval);
    return kSocketError;
  }
  // select with no socket at all fails at once instead of waiting.
  if (count == 0) {
    ::Sleep(milliseconds);
    return 0;
  }
  fd_set writable, failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  for (int i = 0; i < count; ++i) {
    FD_SET(sockets[i], &writable);
    FD_SET(sockets[i], &failed);
  }
  timeval wait{static_cast<long>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000};
  int ready = win32::Sys().select(0, nullptr, &writable, &failed, &wait);
  if (ready < 0) return kSocketError;
  int ended = 0;
  for (int i = 0; i < count; ++i) {
    outcomes[i] = kWsaEwouldblock;
    if (ready == 0) continue;
    if (FD_ISSET(sockets[i], &failed)) {
      int error = 0;
      int size = sizeof error;
      if (::getsockopt(sockets[i], SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0) {
        error = ::WSAGetLastError();
      }
      outcomes[i] = error != 0 ? error : kWsaEconnrefused;
      ++ended;
    } else if (FD_ISSET(sockets[i], &writable)) {
      outcomes[i] = 0;
      ++ended;
    }
  }
  return ended;
}

int SocketConnectEnd(SocketHandle s) {
  u_long off = 0;
  return ::ioctlsocket(s, FIONBIO, &off);
}

}  // namespace ql::platform
