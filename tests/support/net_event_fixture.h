// For the event-thread tests: a fixture that outlives the thread, a
// listener that counts what it hears, and a socket with bytes to read.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "net/event_socket.h"
#include "net/socket_list.h"
#include "net/socket_listener.h"
#include "platform/platform.h"
#include "support/net_sockets.h"

namespace ql::test {

class CountingListener final : public net::SocketListener {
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
class EventThreadTest : public testing::Test {
 protected:
  void TearDown() override {
    EXPECT_TRUE(WaitUntil([] { return !net::EventThreadRunning(); })) << "the event thread did not end";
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

// A client EventSocket with bytes waiting to be read.
struct Readable {
  LoopbackListener listener;
  net::EventSocket client;
  platform::SocketHandle server = platform::kInvalidSocket;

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

}  // namespace ql::test
