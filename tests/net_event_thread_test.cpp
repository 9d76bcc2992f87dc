// The network event thread against real loopback sockets: what it waits on,
// in which order, what it reports, what it removes, and when it ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/event_socket.h"
#include "net/network_event_thread.h"
#include "net/socket_list.h"
#include "net/socket_listener.h"
#include "platform/platform.h"
#include "support/net_sockets.h"

namespace ql::net {
namespace {

using platform::CriticalSectionGuard;
using platform::kFdAccept;
using platform::kFdClose;
using platform::kFdRead;
using platform::kInvalidSocket;
using platform::SocketHandle;
using test::ListWatch;
using test::LoopbackListener;
using test::WaitUntil;

class CountingListener final : public SocketListener {
 public:
  int OnOutOfBand(int) override { return ++outOfBand; }
  int OnRead(int) override { return ++reads; }
  int OnAccept(int) override { return ++accepts; }
  int OnConnect(int) override { return ++connects; }
  int OnClose(int) override { return ++closes; }
  int OnWrite(int) override { return ++writes; }

  std::atomic<int> outOfBand{0}, reads{0}, accepts{0}, connects{0}, closes{0}, writes{0};
};

// The thread may still call a listener it picked just before its socket was
// closed, so listeners live in the fixture, past the thread's end.
class NetEventThread : public testing::Test {
 protected:
  void TearDown() override {
    EXPECT_TRUE(WaitUntil([] { return !EventThreadRunning(); })) << "the event thread did not end";
  }

  template <class T, class... Args>
  T& Keep(Args&&... args) {
    auto kept = std::make_shared<T>(std::forward<Args>(args)...);
    kept_.push_back(kept);
    return *kept;
  }
  CountingListener& Counter() { return Keep<CountingListener>(); }

 private:
  std::vector<std::shared_ptr<void>> kept_;
};

// Watched but never signalled: keeps the thread cycling.
struct Keeper {
  EventSocket socket;
  explicit Keeper(SocketListener* listener = nullptr) {
    EXPECT_EQ(0, socket.Create(platform::kSockStream));
    test::ListenOnLoopback(socket.handle);
    socket.listener = listener;
    EXPECT_EQ(0, socket.AsyncSelect(kFdAccept));
  }
};

// Its deadline has always passed, so it is reported closed once in every
// cycle: its listener counts the thread's cycles.
struct Ticker {
  CountingListener& listener;
  EventSocket socket;
  explicit Ticker(CountingListener& l) : listener(l) {
    EXPECT_EQ(0, socket.Create(platform::kSockStream));
    socket.listener = &listener;
    socket.deadlineArmed = 1;
    EXPECT_EQ(0, socket.AsyncSelect(kFdRead));
  }
  bool WaitCycles(int cycles) {
    int start = listener.closes;
    return WaitUntil([&] { return listener.closes >= start + cycles; });
  }
};

// A client EventSocket with bytes waiting to be read.
struct Readable {
  LoopbackListener listener;
  EventSocket client;
  SocketHandle server = kInvalidSocket;

  Readable() {
    EXPECT_EQ(0, client.Create(platform::kSockStream));
    EXPECT_EQ(0, client.Connect(&listener.address, sizeof listener.address));
    server = listener.Accept();
    EXPECT_EQ(1, platform::SocketSend(server, "x", 1, 0));
    char byte;
    EXPECT_EQ(1, client.Recv(&byte, 1, platform::kMsgPeek));  // it has arrived
  }
  ~Readable() { platform::SocketClose(server); }
};

TEST(NetEventDispatch, TheEventWordIsTakenAsAWhole) {
  struct Case {
    int word;
    int reads, writes, accepts, connects, closes;
  } cases[] = {
      {platform::kFdRead, 1, 0, 0, 0, 0},    {platform::kFdWrite, 0, 1, 0, 0, 0},
      {platform::kFdAccept, 0, 0, 1, 0, 0},  {platform::kFdConnect, 0, 0, 0, 1, 0},
      {platform::kFdClose, 0, 0, 0, 0, 1},   {0, 0, 0, 0, 0, 0},
      {platform::kFdOob, 0, 0, 0, 0, 0},     {kFdRead | kFdClose, 0, 0, 0, 0, 0},
      {kFdRead | platform::kFdWrite, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    CountingListener listener;
    DispatchNetworkEvents(listener, c.word);
    EXPECT_EQ(c.reads, listener.reads);
    EXPECT_EQ(c.writes, listener.writes);
    EXPECT_EQ(c.accepts, listener.accepts);
    EXPECT_EQ(c.connects, listener.connects);
    EXPECT_EQ(c.closes, listener.closes);
    EXPECT_EQ(0, listener.outOfBand);
  }
}

TEST(NetEventDispatch, ADeadlineEqualToTheTickCountHasPassed) {
  struct Case {
    std::uint32_t deadline, now;
    bool passed;
  } cases[] = {
      {1000, 1000, true}, {999, 1000, true}, {1001, 1000, false}, {0, 5, true},
      // Plain unsigned comparison: a deadline just before the wrap is far away.
      {0xfffffff0u, 5, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.passed, DeadlinePassed(c.deadline, c.now)) << c.deadline << " at " << c.now;
  }
}

TEST_F(NetEventThread, ThreadStartedWithNothingWatchedEndsAndClearsItsFlag) {
  EventSocket socket;
  ASSERT_EQ(0, socket.Create(platform::kSockStream));
  {
    CriticalSectionGuard hold(SocketListLock());
    EXPECT_EQ(0, socket.AsyncSelect(0));
    EXPECT_EQ(1, eventThreadRunning);
  }
  EXPECT_TRUE(WaitUntil([] { return !EventThreadRunning(); }));
}

// All 65 are signalled before the first scan. Each wait serves the lowest
// signalled position of its batch, and a read is reported once until the
// socket receives again, so the reads come: newest (first of the first
// batch), oldest (the second batch alone), then the rest of the first batch
// one per cycle.
TEST_F(NetEventThread, SixtyFiveSocketsAreWaitedOnInBatchesOf64And1NewestFirst) {
  constexpr int kSockets = 65;
  std::mutex orderLock;
  std::vector<int> order;
  class OrderListener final : public SocketListener {
   public:
    OrderListener(int index, std::mutex& lock, std::vector<int>& order) : index_(index), lock_(lock), order_(order) {}
    int OnRead(int) override {
      std::lock_guard<std::mutex> guard(lock_);
      order_.push_back(index_);
      return 0;
    }

   private:
    int index_;
    std::mutex& lock_;
    std::vector<int>& order_;
  };

  std::deque<Readable> sockets(kSockets);
  {
    CriticalSectionGuard hold(SocketListLock());
    for (int i = 0; i < kSockets; ++i) {
      sockets[i].client.listener = &Keep<OrderListener>(i, orderLock, order);
      ASSERT_EQ(0, sockets[i].client.AsyncSelect(kFdRead));
    }
  }
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> guard(orderLock);
    return order.size() == kSockets;
  }));

  std::vector<int> expected = {kSockets - 1, 0};
  for (int i = kSockets - 2; i >= 1; --i) expected.push_back(i);
  std::lock_guard<std::mutex> guard(orderLock);
  EXPECT_EQ(expected, order);
}

TEST_F(NetEventThread, RetiredEntriesWaitForTheNextScanWhichKeepsTheOrderOfTheRest) {
  Keeper keeper;
  ListWatch list;
  EventSocket a, b, c, d;
  std::vector<SocketEntry> retiredInPlace;
  {
    CriticalSectionGuard hold(SocketListLock());  // no scan in between
    for (EventSocket* s : {&a, &b, &c, &d}) ASSERT_EQ(0, s->Create(platform::kSockStream));
    ASSERT_EQ(0, b.Close());
    ASSERT_EQ(0, c.Close());
    ASSERT_EQ(0, c.Create(platform::kSockStream));
    retiredInPlace = list.Added();
  }
  ASSERT_EQ(5u, retiredInPlace.size());
  EXPECT_EQ(&a, retiredInPlace[0].owner);
  for (int i : {1, 2}) {
    EXPECT_EQ(kInvalidSocket, retiredInPlace[i].handle);
    EXPECT_EQ(nullptr, retiredInPlace[i].owner);
    EXPECT_EQ(1, retiredInPlace[i].dead);
  }
  EXPECT_EQ(&d, retiredInPlace[3].owner);
  EXPECT_EQ(&c, retiredInPlace[4].owner);
  EXPECT_EQ(c.handle, retiredInPlace[4].handle);
  EXPECT_EQ(c.event, retiredInPlace[4].event);

  ASSERT_TRUE(WaitUntil([&] { return list.Added().size() == 3; }));
  std::vector<TcpSocket*> owners;
  for (const SocketEntry& entry : list.Added()) owners.push_back(entry.owner);
  EXPECT_EQ((std::vector<TcpSocket*>{&a, &d, &c}), owners);
}

TEST_F(NetEventThread, PassedDeadlineIsReportedEveryCycleAndADisarmedOneNever) {
  Keeper keeper;
  Ticker ticker(Counter());
  CountingListener& quietListener = Counter();
  EventSocket quiet;
  ASSERT_EQ(0, quiet.Create(platform::kSockStream));
  quiet.listener = &quietListener;  // deadline 0 would have passed, but is not armed
  ASSERT_EQ(0, quiet.AsyncSelect(kFdRead));
  EXPECT_TRUE(ticker.WaitCycles(3));
  EXPECT_EQ(0, quietListener.closes);
}

TEST_F(NetEventThread, LoneSocketPastItsDeadlineIsReportedOnceAndTheThreadEnds) {
  CountingListener& listener = Counter();
  EventSocket socket;
  ASSERT_EQ(0, socket.Create(platform::kSockStream));
  socket.listener = &listener;
  socket.deadline = platform::TickCount();
  socket.deadlineArmed = 1;
  ASSERT_EQ(0, socket.AsyncSelect(kFdRead));
  EXPECT_TRUE(WaitUntil([&] { return listener.closes == 1 && !EventThreadRunning(); }));
  EXPECT_EQ(1, listener.closes);
}

TEST_F(NetEventThread, StopRequestReportsEveryWatchedSocketClosedAndEnds) {
  CountingListener& first = Counter();
  CountingListener& second = Counter();
  Keeper one(&first), two(&second);
  RequestEventThreadStop();
  EXPECT_TRUE(WaitUntil([&] { return first.closes == 1 && second.closes == 1 && !EventThreadRunning(); }));
  CriticalSectionGuard hold(SocketListLock());
  EXPECT_EQ(0, eventThreadStop);
}

TEST_F(NetEventThread, SocketWithMaskZeroIsNeverWaitedOnEvenWhenSignalled) {
  Keeper keeper;
  Ticker ticker(Counter());
  CountingListener& listener = Counter();
  Readable target;
  target.client.listener = &listener;
  // Selected on its event object, but its entry's mask stays 0.
  ASSERT_EQ(0, platform::EventSelect(target.client.handle, target.client.event, kFdRead));
  EXPECT_TRUE(ticker.WaitCycles(3));
  EXPECT_EQ(0, listener.reads);

  platform::EventHandle event = target.client.event;
  EXPECT_EQ(0u, platform::EventWaitAny(1, &event, 0));
  platform::NetworkEvents record{};
  ASSERT_EQ(0, platform::EventEnumerate(target.client.handle, event, &record));
  EXPECT_EQ(kFdRead, record.networkEvents);
}

TEST_F(NetEventThread, SignalledSocketWithoutAListenerIsEnumeratedButNotNotified) {
  Keeper keeper;
  Ticker ticker(Counter());
  Readable target;
  ASSERT_EQ(0, target.client.AsyncSelect(kFdRead));
  EXPECT_TRUE(ticker.WaitCycles(3));

  platform::EventHandle event = target.client.event;
  EXPECT_EQ(platform::kWaitTimeout, platform::EventWaitAny(1, &event, 0));
  platform::NetworkEvents record{};
  ASSERT_EQ(0, platform::EventEnumerate(target.client.handle, event, &record));
  EXPECT_EQ(0, record.networkEvents);
}

// An event-driven server: it accepts when told of a connection and reads
// when told of data.
class Journal {
 public:
  void Add(std::string line) {
    std::lock_guard<std::mutex> guard(lock_);
    lines_.push_back(std::move(line));
  }
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> guard(lock_);
    return lines_;
  }
  bool WaitFor(std::size_t count) const {
    return WaitUntil([&] { return Lines().size() >= count; });
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::string> lines_;
};

class PeerListener final : public SocketListener {
 public:
  PeerListener(EventSocket& peer, Journal& journal) : peer_(peer), journal_(journal) {}
  int OnRead(int) override {
    char buffer[16];
    int received = peer_.Recv(buffer, sizeof buffer, 0);
    journal_.Add("read " + std::string(buffer, received > 0 ? received : 0));
    return 0;
  }
  int OnClose(int) override {
    journal_.Add("close");
    return 0;
  }

 private:
  EventSocket& peer_;
  Journal& journal_;
};

class ServerListener final : public SocketListener {
 public:
  ServerListener(EventSocket& server, EventSocket& peer, SocketListener& peerListener, Journal& journal)
      : server_(server), peer_(peer), peerListener_(peerListener), journal_(journal) {}
  int OnAccept(int) override {
    int accepted = server_.Accept(&peer_, nullptr, nullptr);
    journal_.Add("accept " + std::to_string(accepted));
    peer_.listener = &peerListener_;
    peer_.AsyncSelect(kFdRead | kFdClose);
    return 0;
  }

 private:
  EventSocket& server_;
  EventSocket& peer_;
  SocketListener& peerListener_;
  Journal& journal_;
};

TEST_F(NetEventThread, ListenerHearsAcceptReadAndCloseFromLoopbackSockets) {
  Journal& journal = Keep<Journal>();
  EventSocket& server = Keep<EventSocket>();
  EventSocket& peer = Keep<EventSocket>();
  auto& peerListener = Keep<PeerListener>(peer, journal);
  ASSERT_EQ(0, server.Create(platform::kSockStream));
  platform::SocketAddressV4 address = test::LoopbackAddress(test::ListenOnLoopback(server.handle));
  server.listener = &Keep<ServerListener>(server, peer, peerListener, journal);
  ASSERT_EQ(0, server.AsyncSelect(kFdAccept));

  EventSocket client;
  ASSERT_EQ(0, client.Create(platform::kSockStream));
  ASSERT_EQ(0, client.Connect(&address, sizeof address));
  ASSERT_TRUE(journal.WaitFor(1));
  ASSERT_EQ(5, client.Send("hello", 5, 0));
  ASSERT_TRUE(journal.WaitFor(2));
  ASSERT_EQ(0, client.Close());
  ASSERT_TRUE(journal.WaitFor(3));
  EXPECT_EQ((std::vector<std::string>{"accept 0", "read hello", "close"}), journal.Lines());

  server.Close();
  peer.Close();
}

// The thread ends at its first scan when nothing is watched; a selection
// made just then must still be served, by that thread or by a new one.
TEST_F(NetEventThread, SelectionRacingAThreadThatIsEndingIsStillWatched) {
  class ReceivingListener final : public SocketListener {
   public:
    explicit ReceivingListener(EventSocket& socket) : socket_(socket) {}
    int OnRead(int) override {
      char byte;
      if (socket_.Recv(&byte, 1, 0) == 1) ++reads;
      return 0;
    }
    std::atomic<int> reads{0};

   private:
    EventSocket& socket_;
  };

  EventSocket idle;
  ASSERT_EQ(0, idle.Create(platform::kSockStream));
  Readable& target = Keep<Readable>();
  char byte;
  ASSERT_EQ(1, target.client.Recv(&byte, 1, 0));
  auto& listener = Keep<ReceivingListener>(target.client);
  target.client.listener = &listener;
  for (int round = 0; round < 100; ++round) {
    ASSERT_TRUE(WaitUntil([] { return !EventThreadRunning(); }));
    ASSERT_EQ(1, platform::SocketSend(target.server, "x", 1, 0));
    ASSERT_EQ(0, idle.AsyncSelect(0));
    ASSERT_EQ(0, target.client.AsyncSelect(kFdRead));
    ASSERT_TRUE(WaitUntil([&] { return listener.reads == round + 1; })) << "round " << round;
    ASSERT_EQ(0, target.client.AsyncSelect(0));
  }
  target.client.Close();
}

}  // namespace
}  // namespace ql::net
