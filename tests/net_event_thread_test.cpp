// The network event thread against real loopback sockets: what it waits on,
// in which order, what it reports, what it removes, and when it ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "net/event_socket.h"
#include "net/network_event_thread.h"
#include "net/socket_list.h"
#include "net/socket_listener.h"
#include "platform/platform.h"
#include "support/net_event_fixture.h"
#include "support/net_sockets.h"

namespace ql::net {
namespace {

using platform::CriticalSectionGuard;
using platform::kFdAccept;
using platform::kFdClose;
using platform::kFdRead;
using platform::kInvalidSocket;
using platform::SocketHandle;
using test::CountingListener;
using test::ListWatch;
using test::Readable;
using test::WaitUntil;

class NetEventThread : public test::EventThreadTest {};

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

TEST(NetEventDispatch, TheEventWordIsTakenAsAWhole) {
  struct Case {
    int word;
    int reads, writes, accepts, connects, closes;
  } cases[] = {
      {platform::kFdRead, 1, 0, 0, 0, 0},
      {platform::kFdWrite, 0, 1, 0, 0, 0},
      {platform::kFdAccept, 0, 0, 1, 0, 0},
      {platform::kFdConnect, 0, 0, 0, 1, 0},
      {platform::kFdClose, 0, 0, 0, 0, 1},
      {0, 0, 0, 0, 0, 0},
      {platform::kFdOob, 0, 0, 0, 0, 0},
      {kFdRead | kFdClose, 0, 0, 0, 0, 0},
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
      {1000, 1000, true},
      {999, 1000, true},
      {1001, 1000, false},
      {0, 5, true},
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

// Two sockets past their deadline are reported in one scan. The first one
// reported closes the other; the other's listener must not hear of it after
// that (its owner might have freed it).
TEST_F(NetEventThread, ListenerThatClosesAnotherReportedSocketSparesItsListener) {
  struct Closer final : SocketListener {
    EventSocket* self = nullptr;
    EventSocket* other = nullptr;
    std::atomic<bool>* otherClosed = nullptr;
    int OnClose(int) override {
      other->Close();
      *otherClosed = true;
      self->Close();
      return 0;
    }
  };
  struct Late final : SocketListener {
    std::atomic<bool>* otherClosed = nullptr;
    std::atomic<int> callsAfterClose{0};
    int OnClose(int) override {
      if (*otherClosed) ++callsAfterClose;
      return 0;
    }
  };
  auto& closed = Keep<std::atomic<bool>>(false);
  // The scan runs from the newest entry down, so the closer, made second,
  // is reported first.
  EventSocket& older = Keep<EventSocket>();
  EventSocket& newer = Keep<EventSocket>();
  Late& late = Keep<Late>();
  late.otherClosed = &closed;
  Closer& closer = Keep<Closer>();
  closer.self = &newer;
  closer.other = &older;
  closer.otherClosed = &closed;
  for (EventSocket* socket : {&older, &newer}) {
    ASSERT_EQ(0, socket->Create(platform::kSockStream));
    socket->deadlineArmed = 1;
  }
  older.listener = &late;
  newer.listener = &closer;
  {
    // Both selections land before the thread's first scan.
    CriticalSectionGuard hold(SocketListLock());
    ASSERT_EQ(0, older.AsyncSelect(kFdRead));
    ASSERT_EQ(0, newer.AsyncSelect(kFdRead));
  }
  ASSERT_TRUE(WaitUntil([&] { return closed && !EventThreadRunning(); }));
  EXPECT_EQ(0, late.callsAfterClose);
}

// A listener that selects another socket while the thread is about to end
// for want of anything to wait on: the same thread goes on to serve it, and
// no second thread starts beside it.
TEST_F(NetEventThread, SelectionMadeByAListenerAsTheThreadEndsIsServedByTheSameThread) {
  struct Reader final : SocketListener {
    EventSocket* socket = nullptr;
    std::atomic<std::thread::id> thread{};
    std::atomic<int> reads{0};
    int OnRead(int) override {
      char byte;
      socket->Recv(&byte, 1, 0);
      thread = std::this_thread::get_id();
      ++reads;
      socket->AsyncSelect(0);
      return 0;
    }
  };
  struct Selector final : SocketListener {
    EventSocket* self = nullptr;
    EventSocket* target = nullptr;
    std::atomic<std::thread::id> thread{};
    int OnClose(int) override {
      thread = std::this_thread::get_id();
      self->deadlineArmed = 0;
      self->AsyncSelect(0);
      target->AsyncSelect(kFdRead);
      return 0;
    }
  };
  Readable& target = Keep<Readable>();
  Reader& reader = Keep<Reader>();
  reader.socket = &target.client;
  target.client.listener = &reader;
  EventSocket& lone = Keep<EventSocket>();
  ASSERT_EQ(0, lone.Create(platform::kSockStream));
  Selector& selector = Keep<Selector>();
  selector.self = &lone;
  selector.target = &target.client;
  lone.listener = &selector;
  lone.deadlineArmed = 1;  // deadline 0: reported at the first scan, which finds nothing to wait on
  ASSERT_EQ(0, lone.AsyncSelect(kFdRead));
  ASSERT_TRUE(WaitUntil([&] { return reader.reads == 1 && !EventThreadRunning(); }));
  EXPECT_EQ(selector.thread.load(), reader.thread.load()) << "a second event thread served the selection";
}

}  // namespace
}  // namespace ql::net
