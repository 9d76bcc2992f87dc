// The network event thread serving listeners of real loopback sockets: an
// event-driven server, and selections racing a thread that is ending.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/event_socket.h"
#include "net/socket_list.h"
#include "net/socket_listener.h"
#include "platform/platform.h"
#include "support/net_event_fixture.h"
#include "support/net_sockets.h"

namespace ql::net {
namespace {

using platform::kFdAccept;
using platform::kFdClose;
using platform::kFdRead;
using test::Readable;
using test::WaitUntil;

class NetEventListener : public test::EventThreadTest {};

// What the server's listeners heard, in order.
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

// An event-driven server: it accepts when told of a connection and reads
// when told of data.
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

TEST_F(NetEventListener, ListenerHearsAcceptReadAndCloseFromLoopbackSockets) {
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
TEST_F(NetEventListener, SelectionRacingAThreadThatIsEndingIsStillWatched) {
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
    // Sweeps the selection across the new thread's start, scan and end.
    std::this_thread::sleep_for(std::chrono::microseconds(round * 20));
    ASSERT_EQ(0, target.client.AsyncSelect(kFdRead));
    ASSERT_TRUE(WaitUntil([&] { return listener.reads == round + 1; })) << "round " << round;
    ASSERT_EQ(0, target.client.AsyncSelect(0));
  }
  target.client.Close();
}

}  // namespace
}  // namespace ql::net
