// The socket wrappers' fields, return conventions and socket-list entries,
// against real loopback sockets.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>

#include "net/event_socket.h"
#include "net/socket_list.h"
#include "platform/platform.h"
#include "support/net_call_watch.h"
#include "support/net_sockets.h"

namespace ql::net {
namespace {

using platform::kInvalidSocket;
using platform::SocketHandle;
using test::ListWatch;
using test::LoopbackListener;

void ExpectLiveEntry(const SocketEntry& entry, const EventSocket& socket) {
  EXPECT_EQ(socket.handle, entry.handle);
  EXPECT_EQ(&socket, entry.owner);
  EXPECT_EQ(socket.event, entry.event);
  EXPECT_EQ(0, entry.mask);
  EXPECT_EQ(0, entry.dead);
}

TEST(NetSocket, NewSocketHasNoHandleEventListenerDeadlineOrEntry) {
  ListWatch list;
  EventSocket socket;
  EXPECT_EQ(kInvalidSocket, socket.handle);
  EXPECT_EQ(0, socket.connected);
  EXPECT_EQ(nullptr, socket.event);
  EXPECT_EQ(nullptr, socket.listener);
  EXPECT_EQ(0u, socket.deadline);
  EXPECT_EQ(0, socket.deadlineArmed);
  EXPECT_TRUE(list.Added().empty());
}

TEST(NetSocket, CloseReturnsZeroWithoutAHandleAndWhenRepeated) {
  EventSocket never;
  platform::SetThreadError(1234);
  EXPECT_EQ(0, never.Close());
  EXPECT_EQ(1234, platform::GetThreadError()) << "a socket call was made";

  EventSocket socket;
  ASSERT_EQ(0, socket.Create(platform::kSockStream));
  EXPECT_EQ(0, socket.Close());
  EXPECT_EQ(0, socket.Close());
  EXPECT_EQ(kInvalidSocket, socket.handle);
  EXPECT_EQ(nullptr, socket.event);
}

TEST(NetSocket, CreateAddsALiveEntryCarryingTheEventObject) {
  ListWatch list;
  EventSocket socket;
  ASSERT_EQ(0, socket.Create(platform::kSockStream));
  EXPECT_NE(kInvalidSocket, socket.handle);
  EXPECT_NE(nullptr, socket.event);
  auto added = list.Added();
  ASSERT_EQ(1u, added.size());
  ExpectLiveEntry(added[0], socket);
}

TEST(NetSocket, CreateThatCannotOpenASocketReturnsMinusOneAndAddsNothing) {
  ListWatch list;
  EventSocket socket;
  EXPECT_EQ(-1, socket.Create(-5));
  EXPECT_EQ(kInvalidSocket, socket.handle);
  EXPECT_EQ(nullptr, socket.event);
  EXPECT_TRUE(list.Added().empty());
}

// With no event thread running nothing else would ever remove the retired
// entry, so it goes at once: the list holds only the new one.
TEST(NetSocket, RecreatingWithoutTheEventThreadLeavesOnlyTheNewEntry) {
  ASSERT_FALSE(EventThreadRunning());
  ListWatch list;
  EventSocket socket;
  ASSERT_EQ(0, socket.Create(platform::kSockStream));
  ASSERT_EQ(0, socket.Close());
  EXPECT_TRUE(list.Added().empty());
  ASSERT_EQ(0, socket.Create(platform::kSockStream));
  auto added = list.Added();
  ASSERT_EQ(1u, added.size());
  ExpectLiveEntry(added[0], socket);
}

TEST(NetSocket, FailedConnectThenDestructionClosesHandleAndEventAndRetiresTheEntry) {
  ListWatch list;
  auto socket = std::make_unique<EventSocket>();
  ASSERT_EQ(0, socket->Create(platform::kSockStream));
  test::RefusingPort nobody;
  EXPECT_EQ(-1, socket->Connect(&nobody.address, sizeof nobody.address));
  EXPECT_EQ(platform::kWsaEconnrefused, platform::SocketError());
  EXPECT_EQ(0, socket->connected);

  SocketHandle handle = socket->handle;
  platform::EventHandle event = socket->event;
  socket.reset();
  EXPECT_TRUE(list.Added().empty());
  EXPECT_FALSE(platform::EventClose(event));
  char byte;
  EXPECT_EQ(-1, platform::SocketRecv(handle, &byte, 1, 0));
  EXPECT_EQ(platform::kWsaEnotsock, platform::SocketError());
}

TEST(NetSocket, ConnectedSocketPassesTheSocketResultsThrough) {
  LoopbackListener listener;
  EventSocket socket;
  ASSERT_EQ(0, socket.Create(platform::kSockStream));
  ASSERT_EQ(0, socket.Connect(&listener.address, sizeof listener.address));
  EXPECT_EQ(1, socket.connected);
  SocketHandle server = listener.Accept();
  ASSERT_NE(kInvalidSocket, server);

  EXPECT_EQ(3, socket.Send("abc", 3, 0));
  char buffer[8] = {};
  ASSERT_EQ(3, platform::SocketRecv(server, buffer, sizeof buffer, 0));
  EXPECT_STREQ("abc", buffer);

  // The level comes last; a swapped order would not name the receive timeout.
  std::uint32_t milliseconds = 50;
  EXPECT_EQ(0, socket.SetOption(platform::kSoRcvTimeo, &milliseconds, sizeof milliseconds, platform::kSolSocket));
  EXPECT_EQ(-1, socket.Recv(buffer, sizeof buffer, 0));
  EXPECT_EQ(platform::kWsaEtimedout, platform::SocketError());
  EXPECT_EQ(-1, socket.SetOption(0x7777, &milliseconds, sizeof milliseconds, platform::kSolSocket));

  ASSERT_EQ(2, platform::SocketSend(server, "xy", 2, 0));
  EXPECT_EQ(1, socket.Recv(buffer, 1, platform::kMsgPeek));
  EXPECT_EQ(2, socket.Recv(buffer, sizeof buffer, 0));
  platform::SocketClose(server);
  EXPECT_EQ(0, socket.Recv(buffer, sizeof buffer, 0));

  EXPECT_EQ(0, socket.Close());
  EXPECT_EQ(0, socket.connected);
}

// The address is in network order and the port in host order: either one
// swapped would reach a port with nothing listening, or no loopback at all.
TEST(NetSocket, ConnectV4ReachesTheListenerAndSetReceiveTimeoutLimitsTheWait) {
  const std::uint32_t loopback = platform::InetAddr("127.0.0.1");
  LoopbackListener listener;
  EventSocket socket;
  ASSERT_EQ(0, socket.Create(platform::kSockStream));
  ASSERT_EQ(0, socket.ConnectV4(loopback, listener.port));
  EXPECT_EQ(1, socket.connected);
  SocketHandle server = listener.Accept();
  ASSERT_NE(kInvalidSocket, server);
  EXPECT_EQ(2, socket.Send("ok", 2, 0));
  char buffer[4] = {};
  EXPECT_EQ(2, platform::SocketRecv(server, buffer, sizeof buffer, 0));
  EXPECT_STREQ("ok", buffer);

  EXPECT_EQ(0, socket.SetReceiveTimeout(50));
  EXPECT_EQ(-1, socket.Recv(buffer, sizeof buffer, 0));
  EXPECT_EQ(platform::kWsaEtimedout, platform::SocketError());
  platform::SocketClose(server);

  test::RefusingPort nobody;
  EventSocket refused;
  ASSERT_EQ(0, refused.Create(platform::kSockStream));
  EXPECT_EQ(-1, refused.ConnectV4(loopback, nobody.port));
  EXPECT_EQ(platform::kWsaEconnrefused, platform::SocketError());
  EXPECT_EQ(0, refused.connected);
}

// What a call on another thread gave: its result and its error.
struct Outcome {
  int result;
  int error;
};

// A connected socket and the server's end, shared with a thread that may
// outlive a failing test.
struct Connected {
  LoopbackListener listener;
  EventSocket socket;
  SocketHandle server = kInvalidSocket;
  Connected() {
    EXPECT_EQ(0, socket.Create(platform::kSockStream));
    EXPECT_EQ(0, socket.Connect(&listener.address, sizeof listener.address));
    server = listener.Accept();
  }
  ~Connected() { platform::SocketClose(server); }
};

// How an aborted transfer is cut short: a receive or a connect blocked on one
// thread fails with 10004 as soon as another thread closes the socket (the
// connect is to a listener that never accepts, so only the close can end
// it); a second close racing the first closes nothing twice. Only a call
// already holding the handle can fail with 10004: one that began after the
// close would find no handle (10038).
TEST(NetSocket, CloseFromAnotherThreadEndsABlockedReceiveOrConnect) {
  for (test::BlockingCall call : {test::BlockingCall::kRecv, test::BlockingCall::kConnect}) {
    SCOPED_TRACE(call == test::BlockingCall::kRecv ? "receive" : "connect");
    auto c = std::make_shared<Connected>();
    auto full = std::make_shared<test::FullListener>();
    if (call == test::BlockingCall::kConnect) {
      ASSERT_EQ(0, c->socket.Close());
      ASSERT_EQ(0, c->socket.Create(platform::kSockStream));
    }
    auto watch = std::make_shared<test::CallWatch>();
    auto blocked = test::RunDetached([c, full, watch, call] {
      char byte;
      int result = call == test::BlockingCall::kRecv ? c->socket.Recv(&byte, 1, 0)
                                                     : c->socket.Connect(&full->address, sizeof full->address);
      return Outcome{result, platform::SocketError()};
    });
    if (!watch->WaitInside(call)) {
      bool ended = test::Ready(blocked, std::chrono::milliseconds(0));
      Outcome early = ended ? blocked.get() : Outcome{0, 0};
      FAIL() << "the call never blocked; " << (ended ? "it ended with " : "still running ") << early.result << " / "
             << early.error;
    }
    auto otherClose = test::RunDetached([c] { return c->socket.Close(); });
    int close = c->socket.Close();
    ASSERT_TRUE(test::Ready(otherClose));
    ASSERT_TRUE(test::Ready(blocked)) << "the close left the call blocked";
    Outcome outcome = blocked.get();
    EXPECT_EQ(-1, outcome.result);
    EXPECT_EQ(platform::kWsaEintr, outcome.error);
    EXPECT_EQ(0, close);
    EXPECT_EQ(0, otherClose.get());
    EXPECT_EQ(0, c->socket.connected);
    EXPECT_EQ(kInvalidSocket, c->socket.handle);
  }
}

// The owner's thread may connect again the moment the old handle is
// released (an aborted read asking once more). The close must not then mark
// that new connection as not connected, or no later abort would reach it.
TEST(NetSocket, ConnectionMadeWhileTheOldHandleIsReleasedStaysConnectedAndClosable) {
  auto c = std::make_shared<Connected>();
  test::CallWatch watch;
  int reconnected = -1;
  watch.Injector().OnNextEntry(platform::SystemCall::kClose, [&] {
    EXPECT_EQ(0, c->socket.Create(platform::kSockStream));
    reconnected = c->socket.Connect(&c->listener.address, sizeof c->listener.address);
  });
  ASSERT_EQ(0, c->socket.Close());
  ASSERT_EQ(0, reconnected);
  EXPECT_EQ(1, c->socket.connected) << "the close marked the new connection";
  SocketHandle second = c->listener.Accept();
  ASSERT_NE(kInvalidSocket, second);
  ASSERT_EQ(0, c->socket.Close());
  char byte;
  EXPECT_EQ(0, platform::SocketRecv(second, &byte, 1, 0)) << "the new connection was not ended";
  platform::SocketClose(second);
}

TEST(NetSocket, FailedAcceptReturnsThePositiveErrorAndLeavesTheTargetWithoutAHandle) {
  ListWatch list;
  EventSocket server;
  ASSERT_EQ(0, server.Create(platform::kSockStream));
  test::ListenOnLoopback(server.handle);
  // A selection, even of nothing, makes the socket non-blocking.
  ASSERT_EQ(0, platform::EventSelect(server.handle, server.event, 0));

  EventSocket target;
  EXPECT_EQ(platform::kWsaEwouldblock, server.Accept(&target, nullptr, nullptr));
  EXPECT_EQ(kInvalidSocket, target.handle);
  EXPECT_EQ(nullptr, target.event);
  EXPECT_EQ(1u, list.Added().size());
}

TEST(NetSocket, AcceptGivesTheTargetAHandleAnEntryAndAnEventObjectOfItsOwn) {
  ListWatch list;
  EventSocket server;
  ASSERT_EQ(0, server.Create(platform::kSockStream));
  platform::SocketAddressV4 address = test::LoopbackAddress(test::ListenOnLoopback(server.handle));
  EventSocket client;
  ASSERT_EQ(0, client.Create(platform::kSockStream));
  ASSERT_EQ(0, client.Connect(&address, sizeof address));

  EventSocket peer;
  platform::SocketAddressV4 from{};
  int fromLength = sizeof from;
  ASSERT_EQ(0, server.Accept(&peer, &from, &fromLength));
  EXPECT_EQ(16, fromLength);
  EXPECT_EQ(platform::kAfInet, from.family);
  EXPECT_NE(nullptr, peer.event);
  EXPECT_NE(server.event, peer.event);
  auto added = list.Added();
  ASSERT_EQ(3u, added.size());
  ExpectLiveEntry(added[2], peer);

  EXPECT_EQ(2, peer.Send("ok", 2, 0));
  char buffer[2];
  EXPECT_EQ(2, client.Recv(buffer, 2, 0));
}

// A host that streams for days opens a connection per request; the list
// must stay at one entry however many come and go.
TEST(NetSocket, ListDoesNotGrowOverTenThousandConnections) {
  ASSERT_FALSE(EventThreadRunning());
  LoopbackListener listener;
  ListWatch list;
  EventSocket socket;
  std::size_t largest = 0;
  for (int i = 0; i < 10000; ++i) {
    ASSERT_EQ(0, socket.Create(platform::kSockStream));
    ASSERT_EQ(0, socket.Connect(&listener.address, sizeof listener.address)) << "connection " << i;
    SocketHandle server = listener.Accept();
    ASSERT_NE(kInvalidSocket, server);
    test::SetAbortiveClose(socket.handle);
    largest = std::max(largest, list.Added().size());
    ASSERT_EQ(0, socket.Close());
    platform::SocketClose(server);
  }
  EXPECT_EQ(1u, largest);
  EXPECT_TRUE(list.Added().empty());
}

}  // namespace
}  // namespace ql::net
