/*
 * Converts address families between Winsock's numbers and the system's, in both directions. Only
 * IPv6 is rewritten; other family values pass through NativeAddress and ToWinsockFamily unchanged.
 * The family is read and written with memcpy because the caller's buffer may not be aligned.
 */
#include "platform/posix/socket_address.h"

#include <netinet/in.h>

#include <cstdint>
#include <cstring>

#include "platform/resolver.h"

namespace ql::platform::posix {

int NativeFamily(int winsockFamily) {
  switch (winsockFamily) {
    case kAfInet: return AF_INET;
    case kAfInet6: return AF_INET6;
    default: return -1;
  }
}

NativeAddress::NativeAddress(const void* address, int length)
    : address_(static_cast<const sockaddr*>(address)), length_(static_cast<socklen_t>(length)) {
  // On this path address_ still points at the caller's buffer, which must outlive this object;
  // otherwise it points into storage_, leaving the caller's bytes unmodified.
  if (address == nullptr || length < static_cast<int>(sizeof(std::uint16_t)) ||
      length > static_cast<int>(sizeof storage_)) {
    return;
  }
  std::memcpy(&storage_, address, static_cast<std::size_t>(length));
  std::uint16_t family;
  std::memcpy(&family, address, sizeof family);
  if (family == kAfInet6) {
    family = AF_INET6;
    std::memcpy(&storage_, &family, sizeof family);
  }
  address_ = reinterpret_cast<const sockaddr*>(&storage_);
}

void ToWinsockFamily(void* address, socklen_t length) {
  if (address == nullptr || length < sizeof(std::uint16_t)) return;
  std::uint16_t family;
  std::memcpy(&family, address, sizeof family);
  if (family != AF_INET6) return;
  family = kAfInet6;
  std::memcpy(address, &family, sizeof family);
}

}  // namespace ql::platform::posix
