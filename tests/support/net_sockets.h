// For the socket-layer tests: a listener on a free port of 127.0.0.1, a port
// that refuses, a listener whose connects hang, the entries a test adds to
// the process-wide socket list, and bounded waits for what another thread
// brings about.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "net/socket_list.h"
#include "platform/platform.h"
#include "support/helper_threads.h"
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

// A loopback port with nothing listening on it for as long as this lives.
// The port stays bound, so no other process can start listening on it, nor
// can a connect be given it as its own local port (which on Linux connects
// the socket to itself) — either turns a refused connect into a made one.
struct RefusingPort {
  platform::SocketHandle socket = platform::SocketOpen(platform::kAfInet, platform::kSockStream, 0);
  std::uint16_t port = Bind(socket);
  platform::SocketAddressV4 address = LoopbackAddress(port);

  RefusingPort() = default;
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  ~RefusingPort() { platform::SocketClose(socket); }

 private:
  static std::uint16_t Bind(platform::SocketHandle s) {
    platform::SocketAddressV4 bound = LoopbackAddress(0);
    EXPECT_EQ(0, platform::SocketBind(s, &bound, sizeof bound));
    int length = sizeof bound;
    EXPECT_EQ(0, platform::SocketGetName(s, &bound, &length));
    return platform::NetToHostShort(bound.port);
  }
};

// A listener that never accepts, its backlog filled by pending connects, so
// that one more blocking connect to it hangs for the system's whole connect
// timeout (minutes).
struct FullListener {
  static constexpr int kFillers = 4;
  platform::SocketHandle socket = platform::SocketOpen(platform::kAfInet, platform::kSockStream, 0);
  platform::SocketAddressV4 address = LoopbackAddress(Listen(socket));
  platform::SocketHandle fillers[kFillers];
  platform::EventHandle events[kFillers];

  // Connects left in progress on non-blocking sockets: the first fill the
  // queue, the rest wait behind them.
  FullListener() {
    for (int i = 0; i < kFillers; ++i) {
      fillers[i] = platform::SocketOpen(platform::kAfInet, platform::kSockStream, 0);
      events[i] = platform::EventCreate();
      EXPECT_EQ(0, platform::EventSelect(fillers[i], events[i], 0));
      platform::SocketConnect(fillers[i], &address, sizeof address);
    }
  }
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;
  ~FullListener() {
    for (int i = 0; i < kFillers; ++i) {
      platform::SocketClose(fillers[i]);
      platform::EventClose(events[i]);
    }
    platform::SocketClose(socket);
  }

 private:
  static std::uint16_t Listen(platform::SocketHandle s) {
    platform::SocketAddressV4 bound = LoopbackAddress(0);
    EXPECT_EQ(0, platform::SocketBind(s, &bound, sizeof bound));
    EXPECT_EQ(0, platform::SocketListen(s, 0));
    int length = sizeof bound;
    EXPECT_EQ(0, platform::SocketGetName(s, &bound, &length));
    return platform::NetToHostShort(bound.port);
  }
};

// Runs body on a helper thread that is never joined and hands its result
// over through the future, which (unlike std::async's) never joins either: a
// test waits on it with a deadline and fails, rather than hangs, when body
// stays blocked. Whatever body uses must therefore be owned by it (a
// shared_ptr), as it may outlive the test.
template <class Body>
std::future<std::invoke_result_t<Body>> RunDetached(Body body) {
  auto task = std::make_shared<std::packaged_task<std::invoke_result_t<Body>()>>(std::move(body));
  auto result = task->get_future();
  RunOnHelperThread([task] { (*task)(); });
  return result;
}

// How long a test waits for another thread to reach a call, or for a call
// that another thread's action must end at once; only a fault reaches it.
// Generous, as a loaded machine may keep a thread off the processor for
// seconds.
constexpr std::chrono::seconds kPromptly{30};

template <class T>
bool Ready(std::future<T>& result, std::chrono::milliseconds bound = kPromptly) {
  return result.wait_for(bound) == std::future_status::ready;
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
