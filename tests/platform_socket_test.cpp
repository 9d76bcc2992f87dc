// The socket promises the rest of the library builds on, checked on both
// backends against real loopback sockets.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

#include "platform/platform.h"
#include "support/net_call_watch.h"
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
  test::RefusingPort nobody;
  SocketHandle s = SocketOpen(kAfInet, kSockStream, 0);
  EXPECT_EQ(-1, SocketConnect(s, &nobody.address, sizeof nobody.address));
  EXPECT_EQ(kWsaEconnrefused, SocketError());
  SocketClose(s);
}

// What the blocked call gave: its result and its error.
struct Outcome {
  int result;
  int error;
};

// The blocked thread may outlive a failing test, so what it uses is shared.
TEST(PlatformSocket, CloseFromAnotherThreadWakesABlockedReceiveWithFailure) {
  auto c = std::make_shared<Connection>();
  auto watch = std::make_shared<test::CallWatch>();
  auto blocked = test::RunDetached([c, watch] {
    char byte;
    int result = SocketRecv(c->client, &byte, 1, 0);
    return Outcome{result, SocketError()};
  });
  ASSERT_TRUE(watch->WaitInside(test::BlockingCall::kRecv)) << "the receive never began";
  ASSERT_EQ(0, SocketClose(c->client));
  ASSERT_TRUE(test::Ready(blocked)) << "the close left the receive blocked";
  Outcome outcome = blocked.get();
  EXPECT_EQ(-1, outcome.result);
  // A receive that began only after the close would fail as a stale handle.
  EXPECT_NE(kWsaEnotsock, outcome.error) << "the receive began after the close";
  c->client = kInvalidSocket;
}

// An interrupt ends the call under way and every later one with 10004, but
// keeps the handle: it names the same socket until it is closed.
TEST(PlatformSocket, InterruptEndsABlockedReceiveOrConnectAndEveryLaterCallButKeepsTheHandle) {
  struct Case {
    const char* name;
    test::BlockingCall call;
  } cases[] = {{"receive", test::BlockingCall::kRecv}, {"connect to a full listener", test::BlockingCall::kConnect}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto connection = std::make_shared<Connection>();
    auto full = std::make_shared<test::FullListener>();
    SocketHandle s = c.call == test::BlockingCall::kRecv ? connection->client : SocketOpen(kAfInet, kSockStream, 0);
    auto watch = std::make_shared<test::CallWatch>();
    auto blocked = test::RunDetached([connection, full, watch, s, call = c.call] {
      char byte;
      int result = call == test::BlockingCall::kRecv ? SocketRecv(s, &byte, 1, 0)
                                                     : SocketConnect(s, &full->address, sizeof full->address);
      return Outcome{result, SocketError()};
    });
    ASSERT_TRUE(watch->WaitInside(c.call)) << "the call never began";
    ASSERT_EQ(0, SocketInterrupt(s));
    ASSERT_TRUE(test::Ready(blocked)) << "the interrupt left the call blocked";
    Outcome outcome = blocked.get();
    EXPECT_EQ(-1, outcome.result);
    EXPECT_EQ(kWsaEintr, outcome.error);

    // The later calls fail at once too, also on a socket that never connected,
    // whose connect the system still has under way.
    auto later = test::RunDetached([full, s] {
      char byte;
      Outcome receive{SocketRecv(s, &byte, 1, 0), SocketError()};
      Outcome connect{SocketConnect(s, &full->address, sizeof full->address), SocketError()};
      return std::make_pair(receive, connect);
    });
    ASSERT_TRUE(test::Ready(later)) << "a call after the interrupt waited";
    auto [receive, connect] = later.get();
    EXPECT_EQ(-1, receive.result);
    EXPECT_EQ(kWsaEintr, receive.error);
    EXPECT_EQ(-1, connect.result);
    EXPECT_EQ(kWsaEintr, connect.error);
    EXPECT_EQ(0, SocketClose(s)) << "the handle was still the socket's";
    if (s == connection->client) connection->client = kInvalidSocket;
  }
}

TEST(PlatformSocket, InterruptingWhatIsNoSocketFailsWithNotASocket) {
  SocketHandle s = SocketOpen(kAfInet, kSockStream, 0);
  ASSERT_EQ(0, SocketClose(s));
  EXPECT_EQ(-1, SocketInterrupt(s));
  EXPECT_EQ(kWsaEnotsock, SocketError());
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
  // The reset reaches the client at some moment; sending until it shows
  // needs no pause, only a bound.
  char block[4096] = {};
  int result = 0;
  EXPECT_TRUE(test::WaitUntil([&] { return (result = SocketSend(c.client, block, sizeof block, 0)) < 0; }));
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

// Winsock's verdicts, as its inet_addr gives them; both builds run the table.
TEST(PlatformSocket, AddressTextsGetWinsocksVerdicts) {
  constexpr std::uint32_t kNone = 0xffffffff;
  struct Case {
    const char* text;
    std::uint32_t hostOrder;
  } cases[] = {
      {"127.0.0.1", 0x7f000001},
      {"1.2.3", 0x01020003},
      {"1.16777215", 0x01ffffff},
      {"0x7f.1", 0x7f000001},
      {"0X10", 0x00000010},
      {"0xA.0xB.0xC.0xD", 0x0a0b0c0d},
      {"01.02.03.04", 0x01020304},
      {"0", 0},
      {"00", 0},
      {"0x0", 0},
      {"1.2.3.4 ", 0x01020304},
      {"1.2.3.4 x", 0x01020304},
      {"1.2.3.4\t", 0x01020304},
      {"1.2.3.4\n5", 0x01020304},
      {" ", 0},
      {"0x", kNone},
      {"0x.1", kNone},
      {"1.0x", kNone},
      {"0x ", kNone},
      {"0xg", kNone},
      {"", kNone},
      {"  ", kNone},
      {"\t", kNone},
      {" 1", kNone},
      {"1.2.3.4.", kNone},
      {"1..2", kNone},
      {".1", kNone},
      {"1.", kNone},
      {"08", kNone},
      {"09", kNone},
      {"1.2.3.256", kNone},
      {"1.16777216", kNone},
      {"0.0x1000000", kNone},
      {"4294967296", kNone},
      {"0x100000000", kNone},
      {"1.2.3.4x", kNone},
      {"x", kNone},
      {"255.255.255.255", kNone},
  };
  for (const Case& c : cases) {
    std::uint32_t expected = c.hostOrder == kNone ? kNone
                                                  : (std::uint32_t{HostToNetShort(c.hostOrder & 0xffff)} << 16) |
                                                        HostToNetShort(c.hostOrder >> 16);
    EXPECT_EQ(expected, InetAddr(c.text)) << '"' << c.text << '"';
  }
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
