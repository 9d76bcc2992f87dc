// Winsock 2, one call each.
#include <winsock2.h>

#include "platform/platform.h"
#include "platform/win32/keep_thread_error.h"

namespace ql::platform {

static_assert(sizeof(SocketHandle) == sizeof(SOCKET), "socket handle width");

bool StartNetworking() {
  WSADATA data;
  return WSAStartup(MAKEWORD(2, 0), &data) == 0;
}
void StopNetworking() { WSACleanup(); }

SocketHandle SocketOpen(int family, int type, int protocol) { return ::socket(family, type, protocol); }
int SocketConnect(SocketHandle s, const void* address, int length) {
  return ::connect(s, static_cast<const sockaddr*>(address), length);
}
int SocketSend(SocketHandle s, const void* data, int length, int flags) {
  return ::send(s, static_cast<const char*>(data), length, flags);
}
int SocketRecv(SocketHandle s, void* buffer, int length, int flags) {
  return ::recv(s, static_cast<char*>(buffer), length, flags);
}
int SocketSetOption(SocketHandle s, int level, int option, const void* value, int length) {
  return ::setsockopt(s, level, option, static_cast<const char*>(value), length);
}
int SocketClose(SocketHandle s) { return ::closesocket(s); }
SocketHandle SocketAccept(SocketHandle s, void* address, int* length) {
  return ::accept(s, static_cast<sockaddr*>(address), length);
}
int SocketBind(SocketHandle s, const void* address, int length) {
  return ::bind(s, static_cast<const sockaddr*>(address), length);
}
int SocketListen(SocketHandle s, int backlog) { return ::listen(s, backlog); }
int SocketGetName(SocketHandle s, void* address, int* length) {
  return ::getsockname(s, static_cast<sockaddr*>(address), length);
}
int SocketShutdown(SocketHandle s, int how) { return ::shutdown(s, how); }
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
