// The pool of idle connections: its limits per origin and in all, and a
// connection the server closed while it was kept never handed out.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "net/connection_pool.h"
#include "net/connector.h"
#include "net/event_socket.h"
#include "support/test_server.h"

namespace ql::net {
namespace {

namespace pf = ql::platform;
using test::TestServer;

// A connected handle of its own, as a source gives one up.
ConnectionPool::Kept Connected(const TestServer& server) {
  EventSocket socket;
  ConnectionPool::Kept kept;
  if (ConnectToHost(socket, "127.0.0.1", server.Port(), 5000) != 0) {
    ADD_FAILURE() << "no connection: " << pf::SocketError();
    return kept;
  }
  kept.handle = socket.GiveUpConnected();
  EXPECT_NE(pf::kInvalidSocket, kept.handle);
  EXPECT_EQ(pf::kInvalidSocket, socket.handle.load()) << "given up, not kept";
  return kept;
}

TEST(ConnectionPool, KeepsAtMostFourPerOriginAndSixteenInAllTheNewest) {
  TestServer server;
  ConnectionPool pool;
  pf::SocketHandle newest = pf::kInvalidSocket;
  for (int i = 0; i < 6; ++i) {
    ConnectionPool::Kept kept = Connected(server);
    newest = kept.handle;
    pool.Leave("a", std::move(kept));
  }
  EXPECT_EQ(ConnectionPool::kPerOrigin, pool.IdleCount());
  ConnectionPool::Kept taken;
  ASSERT_TRUE(pool.Take("a", &taken));
  EXPECT_EQ(newest, taken.handle) << "the newest first";
  pf::SocketClose(taken.handle);
  EXPECT_FALSE(pool.Take("b", &taken)) << "nothing for another key";

  for (int origin = 0; origin < 5; ++origin) {
    for (int i = 0; i < 4; ++i) pool.Leave("origin " + std::to_string(origin), Connected(server));
  }
  EXPECT_EQ(ConnectionPool::kTotal, pool.IdleCount());
  // The oldest went first: those of "a", then of "origin 0".
  EXPECT_FALSE(pool.Take("a", &taken));
  EXPECT_FALSE(pool.Take("origin 0", &taken));
  ASSERT_TRUE(pool.Take("origin 4", &taken));
  pf::SocketClose(taken.handle);
  pool.CloseAll();
  EXPECT_EQ(0u, pool.IdleCount());
}

TEST(ConnectionPool, AConnectionTheServerClosedIsDroppedWhenTaken) {
  auto server = std::make_unique<TestServer>();
  ConnectionPool pool;
  pool.Leave("a", Connected(*server));
  ASSERT_TRUE(server->WaitForConnections(1, 5000));
  server.reset();  // closes every connection it accepted
  ConnectionPool::Kept taken;
  // The server's close reaches the socket at its own pace: wait for it.
  bool readable = false;
  for (int i = 0; i < 250 && !readable; ++i) {
    readable = !pool.Take("a", &taken);
    if (!readable) {
      pool.Leave("a", std::move(taken));
      pf::SleepMilliseconds(20);
    }
  }
  EXPECT_TRUE(readable);
  EXPECT_EQ(0u, pool.IdleCount());
}

}  // namespace
}  // namespace ql::net
