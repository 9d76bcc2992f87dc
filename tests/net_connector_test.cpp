// Connecting by name or address: the resolver's answers tried in order with a
// head start each, failures reported as Winsock numbers, and a Close from
// another thread cutting a look-up or a connect short. Names other than
// "localhost" are answered by a stand-in resolver, never by a name server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/connector.h"
#include "net/event_socket.h"
#include "net/name_resolution.h"
#include "net/socket_list.h"
#include "platform/resolver.h"
#include "platform/fault_injection.h"
#include "support/test_server.h"
#include "support/unanswered_listener.h"

namespace ql::net {
namespace {

namespace pf = ql::platform;
using test::TestServer;
using test::UnansweredListener;

// Longer than any call here may take unless it is stuck.
constexpr auto kCallDeadline = std::chrono::seconds(20);

pf::SocketAddress V4(const char* dotted) {
  pf::SocketAddress address;
  address.v4.family = pf::kAfInet;
  address.v4.address = pf::InetAddr(dotted);
  address.length = sizeof address.v4;
  return address;
}

pf::SocketAddress V6Loopback() {
  pf::SocketAddress address;
  address.v6.family = pf::kAfInet6;
  address.v6.address[15] = 1;
  address.length = sizeof address.v6;
  return address;
}

// Answers one name with fixed addresses (an empty list counts as an answer),
// and every other name with "not found".
ResolveFunction Answer(const std::string& name, std::vector<pf::SocketAddress> addresses) {
  return [name, addresses](const std::string& host, std::vector<pf::SocketAddress>* out) {
    if (host != name) return pf::kWsaHostNotFound;
    *out = addresses;
    return 0;
  };
}

struct Outcome {
  int result;
  std::chrono::milliseconds took;
};

// Runs the call on a thread of its own so that a call that does not end
// fails the test at the deadline instead of hanging it.
Outcome Connect(TcpSocket& socket, const std::string& host, int port, std::int32_t timeoutMs) {
  auto started = std::chrono::steady_clock::now();
  auto call = std::async(std::launch::async, [&] { return ConnectToHost(socket, host, port, timeoutMs); });
  if (call.wait_for(kCallDeadline) != std::future_status::ready) {
    ADD_FAILURE() << "ConnectToHost(" << host << ") did not end";
  }
  int result = call.get();
  return Outcome{result,
                 std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)};
}

// The socket holds a connected, blocking handle of its own in the socket list:
// a request sent on it is answered, and the receive waits for the answer.
void ExpectUsableConnection(EventSocket& socket, TestServer& server) {
  ASSERT_NE(pf::kInvalidSocket, socket.handle.load());
  EXPECT_EQ(1, socket.connected.load());
  EXPECT_NE(nullptr, socket.event.load());
  {
    pf::CriticalSectionGuard guard(SocketListLock());
    SocketEntry* entry = FindSocketEntry(socket.handle);
    ASSERT_NE(nullptr, entry);
    EXPECT_EQ(&socket, entry->owner);
  }
  // Nagle's delay would hold a request's last segment back behind the
  // peer's delayed acknowledgement.
  int noDelay = 0;
  int size = sizeof noDelay;
  ASSERT_EQ(0, pf::SocketGetOption(socket.handle, pf::kIpProtoTcp, pf::kTcpNoDelay, &noDelay, &size));
  EXPECT_NE(0, noDelay);
  const std::uint32_t wait = 5000;
  socket.SetOption(pf::kSoRcvTimeo, &wait, sizeof wait, pf::kSolSocket);
  const std::string request = "GET / HTTP/1.0\r\n\r\n";
  ASSERT_EQ(static_cast<int>(request.size()), socket.Send(request.data(), static_cast<int>(request.size()), 0));
  char answer[12] = {};
  ASSERT_EQ(12, socket.Recv(answer, 12, 0x8)) << "error " << pf::SocketError();
  EXPECT_EQ("HTTP/1.0 599", std::string(answer, 12));
  EXPECT_TRUE(server.WaitForRequests(1, 5000));
}

TEST(ConnectToHost, ConnectsByAddressAndByName) {
  struct Case {
    const char* host;
    TestServer::Loopback loopback;
  } cases[] = {
      {"127.0.0.1", TestServer::Loopback::kIpv4},
      {"::1", TestServer::Loopback::kIpv6},
      // Answered from the hosts file; an IPv6 answer that refuses is passed over.
      {"localhost", TestServer::Loopback::kIpv4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    TestServer server(c.loopback);
    EventSocket socket;
    Outcome outcome = Connect(socket, c.host, server.Port(), 10000);
    ASSERT_EQ(0, outcome.result);
    ExpectUsableConnection(socket, server);
    EXPECT_EQ(1, server.Connections());
  }
}

// The classic engine's sockets are made by Create and connected by address.
TEST(ConnectToHost, SocketsMadeByCreateSendWithoutNagleToo) {
  TestServer server;
  EventSocket socket;
  ASSERT_EQ(0, socket.Create(pf::kSockStream));
  ASSERT_EQ(0, socket.ConnectV4(pf::InetAddr("127.0.0.1"), server.Port()));
  int noDelay = 0;
  int size = sizeof noDelay;
  ASSERT_EQ(0, pf::SocketGetOption(socket.handle, pf::kIpProtoTcp, pf::kTcpNoDelay, &noDelay, &size));
  EXPECT_NE(0, noDelay);
}

// The address that connects wins however the ones before it fail. An
// address that never answers gets its successor tried alongside it after a
// head start, so the call ends long before that attempt's own timeout.
TEST(ConnectToHost, GoesOnToTheNextAddressWhenOneRefusesOrNeverAnswers) {
  TestServer server;
  UnansweredListener stalledA("127.0.0.2", server.Port());
  UnansweredListener stalledB("127.0.0.3", server.Port());
  ASSERT_TRUE(stalledA.Ready() && stalledB.Ready());
  const std::int32_t timeoutMs = 15000;
  struct Case {
    const char* name;
    std::vector<pf::SocketAddress> addresses;
  } cases[] = {
      {"refused then answered", {V4("127.0.0.4"), V4("127.0.0.1")}},
      {"IPv6 refused then answered", {V6Loopback(), V4("127.0.0.1")}},
      {"silent then answered", {V4("127.0.0.2"), V4("127.0.0.1")}},
      {"two silent then answered", {V4("127.0.0.2"), V4("127.0.0.3"), V4("127.0.0.1")}},
      {"answered then silent", {V4("127.0.0.1"), V4("127.0.0.2")}},
  };
  int connections = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedResolver resolver(Answer("several.test", c.addresses));
    EventSocket socket;
    Outcome outcome = Connect(socket, "several.test", server.Port(), timeoutMs);
    ASSERT_EQ(0, outcome.result);
    EXPECT_LT(outcome.took.count(), timeoutMs);
    ExpectUsableConnection(socket, server);
    EXPECT_EQ(++connections, server.Connections());
    server.ClearRequests();
  }
}

TEST(ConnectToHost, ReportsWhyNoAddressConnected) {
  UnansweredListener stalledA("127.0.0.2", 0);
  ASSERT_TRUE(stalledA.Ready());
  const int port = stalledA.Port();
  UnansweredListener stalledB("127.0.0.3", port);
  ASSERT_TRUE(stalledB.Ready());
  struct Case {
    const char* name;
    const char* host;
    std::vector<pf::SocketAddress> addresses;
    int expected;
  } cases[] = {
      {"unknown name", "nowhere.test", {}, pf::kWsaHostNotFound},
      {"a name without addresses", "several.test", {}, pf::kWsaHostNotFound},
      {"refused literal", "127.0.0.4", {}, pf::kWsaEconnrefused},
      {"every address refused", "several.test", {V6Loopback(), V4("127.0.0.4")}, pf::kWsaEconnrefused},
      {"silent literal", "127.0.0.2", {}, pf::kWsaEtimedout},
      {"every address silent", "several.test", {V4("127.0.0.2"), V4("127.0.0.3")}, pf::kWsaEtimedout},
      {"refused and silent", "several.test", {V4("127.0.0.4"), V4("127.0.0.2")}, pf::kWsaEtimedout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedResolver resolver(Answer("several.test", c.addresses));
    const std::size_t entries = SocketEntryCount();
    EventSocket socket;
    Outcome outcome = Connect(socket, c.host, port, 400);
    EXPECT_EQ(c.expected, outcome.result);
    EXPECT_EQ(pf::kInvalidSocket, socket.handle.load());
    EXPECT_EQ(0, socket.connected.load());
    EXPECT_EQ(entries, SocketEntryCount());
  }
}

// A stand-in resolver that holds a name until the test lets it go, and says
// when it was asked. Shared, as a look-up cut short outlives the call.
struct HeldAnswer {
  std::mutex lock;
  std::condition_variable changed;
  bool asked = false;
  bool released = false;
  std::vector<pf::SocketAddress> addresses;

  void WaitAsked() {
    std::unique_lock<std::mutex> guard(lock);
    ASSERT_TRUE(changed.wait_for(guard, kCallDeadline, [&] { return asked; })) << "never asked";
  }
  void Release() {
    std::lock_guard<std::mutex> guard(lock);
    released = true;
    changed.notify_all();
  }
};

ResolveFunction Held(std::shared_ptr<HeldAnswer> held, bool hold) {
  return [held, hold](const std::string&, std::vector<pf::SocketAddress>* out) {
    std::unique_lock<std::mutex> guard(held->lock);
    held->asked = true;
    held->changed.notify_all();
    // Never longer than a call may take, so a look-up that cannot be cut
    // short fails the test instead of hanging it.
    if (hold && !held->changed.wait_for(guard, kCallDeadline, [&] { return held->released; })) {
      return pf::kWsaHostNotFound;
    }
    *out = held->addresses;
    return 0;
  };
}

// Without the abort both calls would wait for the whole connect timeout or
// for a look-up that has not answered.
TEST(ConnectToHost, CloseFromAnotherThreadEndsTheCall) {
  UnansweredListener stalled("127.0.0.2", 0);
  ASSERT_TRUE(stalled.Ready());
  struct Case {
    const char* name;
    bool holdLookUp;
  } cases[] = {{"while the name is looked up", true}, {"while connecting", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto held = std::make_shared<HeldAnswer>();
    held->addresses = {V4("127.0.0.2")};
    ScopedResolver resolver(Held(held, c.holdLookUp));
    EventSocket socket;
    pf::FaultInjector injector;
    std::thread closer([&] {
      held->WaitAsked();
      // Lets the connect get under way; an earlier Close ends it all the same.
      if (!c.holdLookUp) injector.WaitEntered(pf::SystemCall::kConnect, 1, kCallDeadline);
      socket.Close();
    });
    const std::int32_t timeoutMs = 30000;  // past the call's deadline
    Outcome outcome = Connect(socket, "stalled.test", stalled.Port(), timeoutMs);
    closer.join();
    held->Release();
    EXPECT_EQ(pf::kWsaEintr, outcome.result);
    EXPECT_LT(outcome.took, kCallDeadline) << outcome.took.count() << " ms";
    EXPECT_EQ(pf::kInvalidSocket, socket.handle.load());
    EXPECT_EQ(0, socket.connected.load());
  }
}

// A resolver that never answers holds the call no longer than the connect
// timeout (11002: no answer, for now), and a poll hook that says stop ends
// the wait for it sooner.
TEST(ConnectToHost, ALookUpThatDoesNotAnswerEndsInTime) {
  struct StopNow : PollHook {
    int asked = 0;
    bool PollStop() override { return ++asked >= 2; }
  };
  struct Case {
    const char* name;
    bool hook;
    std::int32_t timeoutMs;
    int result;
  } cases[] = {{"the connect timeout", false, 300, pf::kWsaTryAgain}, {"a poll hook", true, 30000, kPollStopped}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto held = std::make_shared<HeldAnswer>();
    held->addresses = {V4("127.0.0.1")};
    ScopedResolver resolver(Held(held, true));
    EventSocket socket;
    StopNow hook;
    auto started = std::chrono::steady_clock::now();
    auto call = std::async(std::launch::async, [&] {
      return ConnectToHost(socket, "held.test", 80, c.timeoutMs, c.hook ? &hook : nullptr);
    });
    const bool ended = call.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    held->Release();
    EXPECT_TRUE(ended) << "the look-up held the call";
    EXPECT_EQ(c.result, call.get());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(pf::kInvalidSocket, socket.handle.load());
  }
}

// Connects failing in other ways, planted in the socket backend: the call
// reports such a failure unless another address refused, and an address
// that works still wins. A Close that lands just as a connect is issued
// ends the call as any other does.
TEST(ConnectToHost, OtherConnectFailuresAndACloseAtTheConnect) {
  TestServer server;
  const int port = server.Port();
  struct Case {
    const char* name;
    std::vector<pf::SocketAddress> addresses;
    int firstConnectFails;  // with this error; 0: it does not
    bool closeAtConnect;
    int expected;
  } cases[] = {
      {"the only connect failing", {V4("127.0.0.4")}, pf::kWsaEnetunreach, false, pf::kWsaEnetunreach},
      {"failing, then refused", {V4("127.0.0.4"), V4("127.0.0.5")}, pf::kWsaEhostunreach, false, pf::kWsaEconnrefused},
      {"failing, then answered", {V4("127.0.0.4"), V4("127.0.0.1")}, pf::kWsaEnetunreach, false, 0},
      {"closed as the connect starts", {V4("127.0.0.1")}, 0, true, pf::kWsaEintr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedResolver resolver(Answer("several.test", c.addresses));
    EventSocket socket;
    pf::FaultInjector injector;
    if (c.firstConnectFails != 0) injector.FailNth(pf::SystemCall::kConnect, 1, c.firstConnectFails);
    if (c.closeAtConnect) injector.OnNextEntry(pf::SystemCall::kConnect, [&] { socket.Close(); });
    Outcome outcome = Connect(socket, "several.test", port, 5000);
    EXPECT_EQ(c.expected, outcome.result);
    EXPECT_EQ(c.expected == 0 ? 1 : 0, socket.connected.load());
    if (c.expected != 0) {
      EXPECT_EQ(pf::kInvalidSocket, socket.handle.load());
    }
    socket.Close();
  }
}

// A host opening many files on one server looks its name up once: the
// second connect to the name asks the resolver nothing, a literal never
// asks it, and a name that failed is asked again.
TEST(ConnectToHost, ANameThatResolvedIsNotLookedUpAgainForAWhile) {
  TestServer server;
  auto calls = std::make_shared<std::atomic<int>>(0);
  auto answer = Answer("kept.test", {V4("127.0.0.1")});
  ScopedResolver resolver([calls, answer](const std::string& host, std::vector<pf::SocketAddress>* out) {
    ++*calls;
    return answer(host, out);
  });
  for (int i = 0; i < 3; ++i) {
    EventSocket socket;
    ASSERT_EQ(0, Connect(socket, "kept.test", server.Port(), 5000).result);
  }
  EXPECT_EQ(1, calls->load());
  EventSocket literal;
  ASSERT_EQ(0, Connect(literal, "127.0.0.1", server.Port(), 5000).result);
  EXPECT_EQ(1, calls->load());
  for (int i = 0; i < 2; ++i) {
    EventSocket unknown;
    EXPECT_EQ(pf::kWsaHostNotFound, Connect(unknown, "unknown.test", server.Port(), 5000).result);
  }
  EXPECT_EQ(3, calls->load());
}

}  // namespace
}  // namespace ql::net
