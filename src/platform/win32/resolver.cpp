// GetAddrInfoW, whose answers are already Winsock's.
#include "platform/resolver.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>
#include <string>

namespace ql::platform {

// Host names reach here as ASCII (the URL parser keeps nothing else), so
// widening each byte is the whole conversion.
int ResolveHost(const char* host, bool numericOnly, std::vector<SocketAddress>* out) {
  out->clear();
  std::wstring wide;
  for (const char* p = host; *p != '\0'; ++p) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*p)));
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = numericOnly ? AI_NUMERICHOST : 0;
  ADDRINFOW* list = nullptr;
  int r = ::GetAddrInfoW(wide.c_str(), nullptr, &hints, &list);
  if (r != 0) {
    ::WSASetLastError(r);
    return r;
  }
  for (const ADDRINFOW* entry = list; entry != nullptr; entry = entry->ai_next) {
    SocketAddress address;
    if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof address.v4) {
      address.length = sizeof address.v4;
    } else if (entry->ai_family == AF_INET6 && entry->ai_addrlen >= sizeof address.v6) {
      address.length = sizeof address.v6;
    } else {
      continue;
    }
    std::memcpy(&address.v6, entry->ai_addr, static_cast<std::size_t>(address.length));
    out->push_back(address);
  }
  ::FreeAddrInfoW(list);
  if (out->empty()) {
    ::WSASetLastError(kWsaHostNotFound);
    return kWsaHostNotFound;
  }
  return 0;
}

}  // namespace ql::platform
