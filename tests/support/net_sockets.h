// For the socket-layer tests: a listener on a free port of 127.0.0.1, the
// entries a test adds to the process-wide socket list, and a bounded wait for
// a condition that another thread brings about.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "net/socket_list.h"
#include "platform/platform.h"
#include "support/loopback_address.h"

namespace ql::test {

// Binds s to a free loopback port and listens; the port.
inline std::uint16_t ListenOnLoopback(platform::SocketHandle s) {
  platform::SocketAddressV4 address = LoopbackAddress(0);
  EXPECT_EQ(0, platform::SocketBind(s, &address, sizeof address));
  EXPECT_EQ(0, platform::SocketListen(s, 128));
  int length = sizeof address;
  EXPECT_EQ(0, platform::SocketGetName(s, &address, &length));
  return platform::NetToHostShort(address.port);
}

// A listening platform socket, outside the socket list.
struct LoopbackListener {
  platform::SocketHandle socket = platform::SocketOpen(platform::kAfInet, platform::kSockStream, 0);
  std::uint16_t port = ListenOnLoopback(socket);
  platform::SocketAddressV4 address = LoopbackAddress(port);

  ~LoopbackListener() { platform::SocketClose(socket); }
  platform::SocketHandle Accept() { return platform::SocketAccept(socket, nullptr, nullptr); }
};

// A loopback port with nothing listening on it.
inline std::uint16_t PortWithNothingListening() {
  platform::SocketHandle s = platform::SocketOpen(platform::kAfInet, platform::kSockStream, 0);
  platform::SocketAddressV4 address = LoopbackAddress(0);
  EXPECT_EQ(0, platform::SocketBind(s, &address, sizeof address));
  int length = sizeof address;
  EXPECT_EQ(0, platform::SocketGetName(s, &address, &length));
  platform::SocketClose(s);
  return platform::NetToHostShort(address.port);
}

// Closes with a reset, so that thousands of connections leave no ports in
// TIME_WAIT behind.
inline void SetAbortiveClose(platform::SocketHandle s) {
  std::uint16_t linger[2] = {1, 0};
  EXPECT_EQ(0, platform::SocketSetOption(s, platform::kSolSocket, platform::kSoLinger, linger, sizeof linger));
}

// The entries added since construction: the list is process-wide, and only
// those past the starting count belong to the test.
struct ListWatch {
  std::size_t start = net::SocketEntryCount();
  std::vector<net::SocketEntry> Added() const {
    std::vector<net::SocketEntry> all = net::SocketListSnapshot();
    auto from = static_cast<std::ptrdiff_t>(start < all.size() ? start : all.size());
    return std::vector<net::SocketEntry>(all.begin() + from, all.end());
  }
};

// True as soon as condition holds; false if it still does not after the
// bound, which only a fault should reach.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  auto end = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace ql::test
