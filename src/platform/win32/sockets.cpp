// Winsock 2, one call each, except where an interrupt must be seen: a
// blocking connect, and the failures of calls on an interrupted socket.
#include <winsock2.h>

#include <mutex>
#include <unordered_map>

#include "platform/platform.h"
#include "platform/win32/keep_thread_error.h"
#include "platform/win32/socket_state.h"
#include "platform/win32/system_calls.h"

namespace ql::platform {
namespace {

struct SocketState {
  bool interrupted = false;
  bool selected = false;
};

std::mutex stateLock;
std::unordered_map<SocketHandle, SocketState>& States() {
  static auto* states = new std::unordered_map<SocketHandle, SocketState>;
  return *states;
}

// A lock on Windows may reset the thread's error, which holds the outcome of
// the call just made; every function here that locks keeps it.

// Whatever Winsock gave a call on an interrupted socket (WSA_OPERATION_ABORTED
// from the cancel, WSAESHUTDOWN from the shutdown, an end of stream) is
// reported as the interrupt it was.
int Interrupted() {
  ::WSASetLastError(kWsaEintr);
  return kSocketError;
}

bool IsSocket(SocketHandle s) {
  int type = 0;
  int size = sizeof type;
  return ::getsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &size) == 0;
}

// Waits in slices for a non-blocking connect to finish, looking for an
// interrupt between them; the connect's error, 0 on success.
int AwaitConnect(SocketHandle s) {
  for (;;) {
    if (win32::IsInterrupted(s)) return kWsaEintr;
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    timeval slice{0, static_cast<long>(kInterruptCheckMilliseconds) * 1000};
    int ready = win32::Sys().select(0, nullptr, &writable, &failed, &slice);
    if (ready < 0) return ::WSAGetLastError();
    if (ready == 0) continue;
    if (!FD_ISSET(s, &failed)) return 0;
    int error = 0;
    int size = sizeof error;
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0) {
      return ::WSAGetLastError();
    }
    return error != 0 ? error : kWsaEconnrefused;
  }
}

}  // namespace

namespace win32 {

bool IsSelected(SocketHandle s) {
  KeepThreadError keep;
  std::lock_guard<std::mutex> guard(stateLock);
  auto it = States().find(s);
  return it != States().end() && it->second.selected;
}

void MarkSelected(SocketHandle s) {
  KeepThreadError keep;
  std::lock_guard<std::mutex> guard(stateLock);
  States()[s].selected = true;
}

bool IsInterrupted(SocketHandle s) {
  KeepThreadError keep;
  std::lock_guard<std::mutex> guard(stateLock);
  auto it = States().find(s);
  return it != States().end() && it->second.interrupted;
}

}  // namespace win32

bool StartNetworking() {
  WSADATA data;
  return WSAStartup(MAKEWORD(2, 0), &data) == 0;
}
void StopNetworking() { WSACleanup(); }

SocketHandle SocketOpen(int family, int type, int protocol) { return ::socket(family, type, protocol); }

// A blocking connect that has not yet begun when an interrupt comes cannot be
// woken by it, so it is made non-blocking and awaited in slices. A socket
// made non-blocking by an event selection keeps Winsock's own answer.
int SocketConnect(SocketHandle s, const void* address, int length) {
  if (win32::IsInterrupted(s)) return Interrupted();
  if (win32::IsSelected(s)) return win32::Sys().connect(s, static_cast<const sockaddr*>(address), length);
  u_long on = 1;
  if (::ioctlsocket(s, FIONBIO, &on) != 0) return kSocketError;
  int error = 0;
  if (win32::Sys().connect(s, static_cast<const sockaddr*>(address), length) != 0) {
    error = ::WSAGetLastError();
    if (error == WSAEWOULDBLOCK) error = AwaitConnect(s);
  }
  u_long off = 0;
  ::ioctlsocket(s, FIONBIO, &off);
  if (win32::IsInterrupted(s)) return Interrupted();
  ::WSASetLastError(error);
  return error == 0 ? 0 : kSocketError;
}

// An interrupted socket fails before Winsock sees the call: the interrupt's
// shutdown fails on a socket that never connected, and a receive there would
// wait for its connect to end, minutes with a listener that never answers.
int SocketSend(SocketHandle s, const void* data, int length, int flags) {
  if (win32::IsInterrupted(s)) return Interrupted();
  int r = win32::Sys().send(s, static_cast<const char*>(data), length, flags);
  if (r < 0 && win32::IsInterrupted(s)) return Interrupted();
  return r;
}

int SocketRecv(SocketHandle s, void* buffer, int length, int flags) {
  if (win32::IsInterrupted(s)) return Interrupted();
  int r = win32::Sys().recv(s, static_cast<char*>(buffer), length, flags);
  if (r <= 0 && win32::IsInterrupted(s)) return Interrupted();
  return r;
}

int SocketSetOption(SocketHandle s, int level, int option, const void* value, int length) {
  return ::setsockopt(s, level, option, static_cast<const char*>(value), length);
}
int SocketGetOption(SocketHandle s, int level, int option, void* value, int* length) {
  return ::getsockopt(s, level, option, static_cast<char*>(value), length);
}
// The record goes before the handle does: once closed, its value may be
// the next socket's, which must not inherit it.
int SocketClose(SocketHandle s) {
  {
    KeepThreadError keep;
    std::lock_guard<std::mutex> guard(stateLock);
    States().erase(s);
  }
  return win32::Sys().closesocket(s);
}

// The shutdown makes every receive or send that starts from now on fail at
// once; the cancel ends the one already blocked, which a shutdown does not.
int SocketInterrupt(SocketHandle s) {
  if (!IsSocket(s)) return kSocketError;
  KeepThreadError keep;
  {
    std::lock_guard<std::mutex> guard(stateLock);
    States()[s].interrupted = true;
  }
  win32::Sys().shutdown(s, SD_BOTH);
  ::CancelIoEx(reinterpret_cast<HANDLE>(s), nullptr);
  return 0;
}

SocketHandle SocketAccept(SocketHandle s, void* address, int* length) {
  if (win32::IsInterrupted(s)) {
    Interrupted();
    return kInvalidSocket;
  }
  SocketHandle accepted = ::accept(s, static_cast<sockaddr*>(address), length);
  if (accepted == kInvalidSocket && win32::IsInterrupted(s)) Interrupted();
  return accepted;
}
int SocketBind(SocketHandle s, const void* address, int length) {
  return ::bind(s, static_cast<const sockaddr*>(address), length);
}
int SocketListen(SocketHandle s, int backlog) { return ::listen(s, backlog); }
int SocketGetName(SocketHandle s, void* address, int* length) {
  return ::getsockname(s, static_cast<sockaddr*>(address), length);
}
int SocketShutdown(SocketHandle s, int how) { return win32::Sys().shutdown(s, how); }
int SocketWaitReadable(SocketHandle s, std::uint32_t milliseconds) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(s, &readable);
  timeval wait{static_cast<long>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000};
  int r = win32::Sys().select(0, &readable, nullptr, nullptr, &wait);
  if (win32::IsInterrupted(s)) return Interrupted();
  if (r == SOCKET_ERROR) return -1;
  return r > 0 ? 1 : 0;
}
int SocketError() { return WSAGetLastError(); }

std::uint32_t InetAddr(const char* text) {
  KeepThreadError keep;
  return ::inet_addr(text);
}
void InetNtoa(std::uint32_t address, char out[16]) {
  KeepThreadError keep;
  in_addr a;
  a.s_addr = address;
  const char* text = ::inet_ntoa(a);
  int i = 0;
  for (; text && text[i] && i < 15; ++i) out[i] = text[i];
  out[i] = '\0';
}
std::uint16_t HostToNetShort(std::uint16_t value) { return ::htons(value); }
std::uint16_t NetToHostShort(std::uint16_t value) { return ::ntohs(value); }

}  // namespace ql::platform
