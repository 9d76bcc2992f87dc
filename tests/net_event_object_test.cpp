// Network event objects as the event thread relies on them, checked against
// real loopback sockets on both backends (Winsock's own on Windows).
#include <gtest/gtest.h>

#include <cstring>

#include "platform/platform.h"
#include "support/net_sockets.h"

namespace ql::platform {
namespace {

using test::LoopbackListener;

constexpr std::uint32_t kLongWait = 5000;  // only a fault waits this long
constexpr std::uint32_t kShortWait = 50;   // for events that must not come
constexpr int kConnectBit = 4;
constexpr int kCloseBit = 5;

// A socket with its own event object, both closed with the test.
struct Selected {
  SocketHandle socket;
  EventHandle event = EventCreate();

  explicit Selected(SocketHandle s) : socket(s) {}
  Selected() : Selected(SocketOpen(kAfInet, kSockStream, 0)) {}
  ~Selected() {
    SocketClose(socket);
    EventClose(event);
  }
  int Select(int mask) { return EventSelect(socket, event, mask); }
  std::uint32_t Wait(std::uint32_t milliseconds) { return EventWaitAny(1, &event, milliseconds); }
  // Waits for the event and hands over what it recorded.
  NetworkEvents Next() {
    NetworkEvents record{};
    EXPECT_EQ(0u, Wait(kLongWait));
    EXPECT_EQ(0, EventEnumerate(socket, event, &record));
    return record;
  }
  // Everything recorded from the next event on, as events that belong
  // together may still be recorded one at a time.
  NetworkEvents Gather() {
    NetworkEvents all = Next();
    NetworkEvents more{};
    while (Wait(kShortWait) == 0 && EventEnumerate(socket, event, &more) == 0) {
      all.networkEvents |= more.networkEvents;
      for (int bit = 0; bit < 10; ++bit) {
        if (more.networkEvents & (1 << bit)) all.errorCode[bit] = more.errorCode[bit];
      }
    }
    return all;
  }
};

// A client connected to a listener, with the accepted end.
struct Pair {
  LoopbackListener listener;
  Selected client;
  SocketHandle server = kInvalidSocket;

  Pair() {
    EXPECT_EQ(0, SocketConnect(client.socket, &listener.address, sizeof listener.address));
    server = listener.Accept();
    EXPECT_NE(kInvalidSocket, server);
  }
  ~Pair() { SocketClose(server); }
  void ServerSends(const char* text) {
    int length = static_cast<int>(std::strlen(text));
    EXPECT_EQ(length, SocketSend(server, text, length, 0));
  }
};

TEST(NetEventObject, WaitTimesOutWhenNothingIsSignalledAndFailsOnAClosedEvent) {
  EventHandle event = EventCreate();
  ASSERT_NE(nullptr, event);
  EXPECT_EQ(kWaitTimeout, EventWaitAny(1, &event, 0));
  EXPECT_EQ(kWaitTimeout, EventWaitAny(1, &event, 10));
  ASSERT_TRUE(EventClose(event));
  EXPECT_EQ(kWaitFailed, EventWaitAny(1, &event, 0));
  EXPECT_EQ(kErrorInvalidHandle, SocketError());
  EXPECT_FALSE(EventClose(event));
}

TEST(NetEventObject, EnumeratingSomethingThatIsNotASocketFailsWithNotASocket) {
  Selected s;
  NetworkEvents record{};
  EXPECT_EQ(-1, EventEnumerate(kInvalidSocket, s.event, &record));
  EXPECT_EQ(kWsaEnotsock, SocketError());
}

TEST(NetEventObject, WaitReturnsTheLowestSignalledEvent) {
  Pair idle, writable1, writable2;
  ASSERT_EQ(0, idle.client.Select(kFdRead));
  ASSERT_EQ(0, writable1.client.Select(kFdWrite));
  ASSERT_EQ(0, writable2.client.Select(kFdWrite));
  EventHandle events[] = {idle.client.event, writable2.client.event, writable1.client.event};
  EXPECT_EQ(1u, EventWaitAny(3, events, kLongWait));
}

TEST(NetEventObject, WriteIsReportedOnceAndReadOnceUntilTheNextReceive) {
  Pair p;
  ASSERT_EQ(0, p.client.Select(kFdRead | kFdWrite | kFdClose));
  EXPECT_EQ(kFdWrite, p.client.Next().networkEvents);
  // Enumeration reset the event, and a connected socket's write is reported once.
  EXPECT_EQ(kWaitTimeout, p.client.Wait(kShortWait));

  p.ServerSends("ab");
  EXPECT_EQ(kFdRead, p.client.Next().networkEvents);
  p.ServerSends("c");
  EXPECT_EQ(kWaitTimeout, p.client.Wait(kShortWait));

  char byte;
  ASSERT_EQ(1, SocketRecv(p.client.socket, &byte, 1, 0));
  EXPECT_EQ(kFdRead, p.client.Next().networkEvents);
}

TEST(NetEventObject, DataBeforeThePeersCloseIsReadFirstAndTheCloseFollows) {
  Pair p;
  ASSERT_EQ(0, p.client.Select(kFdRead | kFdClose));
  p.ServerSends("xyz");
  EXPECT_EQ(kFdRead, p.client.Next().networkEvents);
  SocketClose(p.server);
  p.server = kInvalidSocket;

  char buffer[8];
  ASSERT_EQ(3, SocketRecv(p.client.socket, buffer, sizeof buffer, 0));
  NetworkEvents record = p.client.Next();
  EXPECT_EQ(kFdClose, record.networkEvents);
  EXPECT_EQ(0, record.errorCode[kCloseBit]);
}

// Winsock documents the reset error with this close; wine gives 0, so only
// the event itself is checked.
TEST(NetEventObject, ResetByThePeerIsReportedAsAClose) {
  Pair p;
  ASSERT_EQ(0, p.client.Select(kFdRead | kFdClose));
  test::SetAbortiveClose(p.server);
  SocketClose(p.server);
  p.server = kInvalidSocket;
  EXPECT_EQ(kFdClose, p.client.Next().networkEvents);
}

TEST(NetEventObject, PendingConnectionIsReportedOnceUntilAccepted) {
  LoopbackListener listener;
  Selected server(listener.socket);
  listener.socket = kInvalidSocket;  // closed by server
  ASSERT_EQ(0, server.Select(kFdAccept));
  EXPECT_EQ(kWaitTimeout, server.Wait(0));

  Selected first, second;
  ASSERT_EQ(0, SocketConnect(first.socket, &listener.address, sizeof listener.address));
  ASSERT_EQ(0, SocketConnect(second.socket, &listener.address, sizeof listener.address));
  EXPECT_EQ(kFdAccept, server.Next().networkEvents);
  EXPECT_EQ(kWaitTimeout, server.Wait(kShortWait));

  SocketHandle accepted = SocketAccept(server.socket, nullptr, nullptr);
  ASSERT_NE(kInvalidSocket, accepted);
  SocketClose(accepted);
  EXPECT_EQ(kFdAccept, server.Next().networkEvents);
}

// Selection makes the socket non-blocking, so the connect completes later
// and is reported with its outcome.
// The refusing port stays bound for the whole test: a port merely found free
// may meanwhile be taken by a listener of another test, or given to this
// very connect as its local port, and either makes the connect succeed.
TEST(NetEventObject, ConnectIsReportedWithItsOutcome) {
  LoopbackListener listener;
  test::RefusingPort nobody;
  struct Case {
    std::uint16_t port;
    int events;
    int error;
  } cases[] = {
      {listener.port, kFdConnect | kFdWrite, 0},
      {nobody.port, kFdConnect, kWsaEconnrefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Selected s;
    ASSERT_EQ(0, s.Select(kFdConnect | kFdWrite));
    SocketAddressV4 address = test::LoopbackAddress(c.port);
    EXPECT_EQ(-1, SocketConnect(s.socket, &address, sizeof address));
    EXPECT_EQ(kWsaEwouldblock, SocketError());
    NetworkEvents record = s.Gather();
    EXPECT_EQ(c.events, record.networkEvents);
    EXPECT_EQ(c.error, record.errorCode[kConnectBit]);
  }
}

TEST(NetEventObject, ReceivingWithNothingThereAfterSelectionWouldBlock) {
  Pair p;
  ASSERT_EQ(0, p.client.Select(0));
  char byte;
  EXPECT_EQ(-1, SocketRecv(p.client.socket, &byte, 1, 0));
  EXPECT_EQ(kWsaEwouldblock, SocketError());
}

}  // namespace
}  // namespace ql::platform
