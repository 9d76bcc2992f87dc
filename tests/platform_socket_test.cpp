// The socket promises the rest of the library builds on, checked on both
// backends against real loopback sockets.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "platform/platform.h"
#include "support/net_sockets.h"

namespace ql::platform {
namespace {

// A client connected to a listener, with the server's end of the connection.
struct Connection {
  test::LoopbackListener listener;
  SocketHandle client = SocketOpen(kAfInet, kSockStream, 0);
  SocketHandle server = kInvalidSocket;

  Connection() {
    EXPECT_EQ(0, SocketConnect(client, &listener.address, sizeof listener.address));
    server = listener.Accept();
    EXPECT_NE(kInvalidSocket, server);
  }
  ~Connection() {
    SocketClose(client);
    SocketClose(server);
  }
};

TEST(PlatformSocket, ReceiveTimeoutFailsWithTimedOutAfterTheTimeSet) {
  Connection c;
  std::uint32_t milliseconds = 200;
  ASSERT_EQ(0, SocketSetOption(c.client, kSolSocket, kSoRcvTimeo, &milliseconds, sizeof milliseconds));
  char byte;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(-1, SocketRecv(c.client, &byte, 1, 0));
  EXPECT_EQ(kWsaEtimedout, SocketError());
  // Not before the timeout: the receive really waited for it.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
}

TEST(PlatformSocket, ConnectToALoopbackPortWithNobodyListeningIsRefused) {
  SocketHandle s = SocketOpen(kAfInet, kSockStream, 0);
  SocketAddressV4 address = test::LoopbackAddress(test::PortWithNothingListening());
  EXPECT_EQ(-1, SocketConnect(s, &address, sizeof address));
  EXPECT_EQ(kWsaEconnrefused, SocketError());
  SocketClose(s);
}

TEST(PlatformSocket, CloseFromAnotherThreadWakesABlockedReceiveWithFailure) {
  Connection c;
  auto blocked = std::async(std::launch::async, [&] {
    char byte;
    return SocketRecv(c.client, &byte, 1, 0);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(std::future_status::timeout, blocked.wait_for(std::chrono::milliseconds(0)));
  SocketClose(c.client);
  ASSERT_EQ(std::future_status::ready, blocked.wait_for(std::chrono::seconds(5)));
  EXPECT_EQ(-1, blocked.get());
  c.client = kInvalidSocket;
}

TEST(PlatformSocket, UsingAClosedHandleFailsWithNotASocket) {
  SocketHandle s = SocketOpen(kAfInet, kSockStream, 0);
  ASSERT_EQ(0, SocketClose(s));
  char byte;
  EXPECT_EQ(-1, SocketRecv(s, &byte, 1, 0));
  EXPECT_EQ(kWsaEnotsock, SocketError());
  EXPECT_EQ(-1, SocketClose(s));
}

// A thread may still hold a handle that another thread has just closed (a
// transfer cut short from outside). Once a new socket has the same
// descriptor, the old handle must not reach it.
TEST(PlatformSocket, AClosedHandleNeverReachesTheSocketThatReusedItsDescriptor) {
#if defined(_WIN32)
  GTEST_SKIP() << "Winsock chooses its handle values itself";
#endif
  SocketHandle old = SocketOpen(kAfInet, kSockStream, 0);
  ASSERT_EQ(0, SocketClose(old));
  SocketHandle reused = SocketOpen(kAfInet, kSockStream, 0);  // the lowest free descriptor: the same one
  ASSERT_NE(kInvalidSocket, reused);
  EXPECT_NE(old, reused);
  std::uint32_t milliseconds = 10;
  EXPECT_EQ(-1, SocketSetOption(old, kSolSocket, kSoRcvTimeo, &milliseconds, sizeof milliseconds));
  EXPECT_EQ(kWsaEnotsock, SocketError());
  EXPECT_EQ(-1, SocketClose(old));
  EXPECT_EQ(0, SocketSetOption(reused, kSolSocket, kSoRcvTimeo, &milliseconds, sizeof milliseconds))
      << "the new socket is still open";
  EXPECT_EQ(0, SocketClose(reused));
}

TEST(PlatformSocket, SendingToAPeerThatHasGoneFailsWithoutKillingTheProcess) {
  Connection c;
  struct {
    std::uint16_t onoff, seconds;
  } abortive{1, 0};
  ASSERT_EQ(0, SocketSetOption(c.server, kSolSocket, kSoLinger, &abortive, sizeof abortive));
  SocketClose(c.server);
  c.server = kInvalidSocket;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  char block[4096] = {};
  int result = 0;
  for (int i = 0; i < 100 && result >= 0; ++i) result = SocketSend(c.client, block, sizeof block, 0);
  EXPECT_EQ(-1, result);
}

TEST(PlatformSocket, PeekLeavesBytesForTheNextReceive) {
  Connection c;
  ASSERT_EQ(5, SocketSend(c.server, "hello", 5, 0));
  char buffer[8] = {};
  EXPECT_EQ(5, SocketRecv(c.client, buffer, sizeof buffer, kMsgPeek));
  std::memset(buffer, 0, sizeof buffer);
  EXPECT_EQ(5, SocketRecv(c.client, buffer, sizeof buffer, 0));
  EXPECT_STREQ("hello", buffer);
}

TEST(PlatformSocket, UnknownOptionIsRefusedWithNoProtocolOption) {
  SocketHandle s = SocketOpen(kAfInet, kSockStream, 0);
  int value = 1;
  EXPECT_EQ(-1, SocketSetOption(s, kSolSocket, 0x7777, &value, sizeof value));
  EXPECT_EQ(kWsaEnoprotoopt, SocketError());
  SocketClose(s);
}

TEST(PlatformSocket, DottedFormRoundTrips) {
  char text[16];
  InetNtoa(InetAddr("127.0.0.1"), text);
  EXPECT_STREQ("127.0.0.1", text);
  InetNtoa(InetAddr("10.0.0.5"), text);
  EXPECT_STREQ("10.0.0.5", text);
  EXPECT_EQ(0x5000u, HostToNetShort(80));
}

}  // namespace
}  // namespace ql::platform
