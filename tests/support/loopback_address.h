// The IPv4 address of 127.0.0.1 on a port, as every loopback fixture needs it.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace ql::test {

inline platform::SocketAddressV4 LoopbackAddress(int port) {
  platform::SocketAddressV4 address{};
  address.family = platform::kAfInet;
  address.port = platform::HostToNetShort(static_cast<std::uint16_t>(port));
  address.address = platform::InetAddr("127.0.0.1");
  return address;
}

}  // namespace ql::test
