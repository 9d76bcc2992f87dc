// Persistent connections of the extended source: one connection for many
// requests where the server keeps it, bodies framed by length or chunks, a
// connection the server closed replaced once, a long rest of a body closed
// rather than received, and QL_CloseSocket still ending the connection.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "api/kept_connection.h"

namespace ql::test {
namespace {

TEST(KeepAlive, BlockReadsShareOneConnectionWhateverFramesTheBodies) {
  for (bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "Content-Length");
    TestServer server;
    auto resource = std::make_shared<Resource>(Resource::Pattern(1000000));
    ResourceOptions options = KeptAlive();
    options.chunked = chunked;
    options.chunkSize = 1000;
    server.ServeResource(resource, options);
    QL_OpenOptions open = Options(QL_OPEN_NO_READ_AHEAD);
    OpenedExSource source(server.Url("/k"), &open);
    ASSERT_TRUE(source) << QL_GetLastError(nullptr);
    for (std::int64_t at : {500000, 12345, 999000, 700001, 0, 65536}) {
      EXPECT_TRUE(Delivers(ReadAt(source, at, 1000), *resource, at, 1000)) << at;
    }
    EXPECT_EQ(1, server.Connections());
    EXPECT_EQ(1, source.Counter(QL_INFO_CONNECTIONS));
    EXPECT_EQ(7, source.Counter(QL_INFO_REQUESTS));
    for (const std::string& head : server.Requests()) {
      RequestHead request = ParseRequestHead(head);
      EXPECT_EQ("HTTP/1.1", request.version);
      EXPECT_TRUE(HasToken(request.Header("Connection"), "keep-alive")) << head;
    }
  }
}

TEST(KeepAlive, AServerThatWillNotKeepConnectionsGetsOneRequestOnEach) {
  struct {
    const char* name;
    bool keepAlive;                // the server's
    int maxRequestsPerConnection;  // 1: every answer says "Connection: close"
    int closeIdleAfterRequests;    // 1: the server closes each connection once idle, unannounced
    std::uint32_t flags;
    const char* version;  // of the requests
  } cases[] = {
      {"Http10Server", false, 0, 0, 0, "HTTP/1.1"},
      {"ConnectionClose", true, 1, 0, 0, "HTTP/1.1"},
      {"ClosedWhileIdle", true, 0, 1, 0, "HTTP/1.1"},
      {"TurnedOff", true, 0, 0, QL_OPEN_NO_KEEP_ALIVE, "HTTP/1.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    auto resource = std::make_shared<Resource>(Resource::Pattern(300000));
    ResourceOptions options;
    options.keepAlive = c.keepAlive;
    options.maxRequestsPerConnection = c.maxRequestsPerConnection;
    options.closeIdleAfterRequests = c.closeIdleAfterRequests;
    server.ServeResource(resource, options);
    // No retries: a connection the server closed is replaced without one.
    QL_OpenOptions open = Options(c.flags | QL_OPEN_NO_READ_AHEAD | QL_OPEN_NO_RETRIES);
    OpenedExSource source(server.Url("/k"), &open);
    ASSERT_TRUE(source);
    for (std::int64_t at : {100000, 200000, 5}) EXPECT_TRUE(Delivers(ReadAt(source, at, 100), *resource, at, 100));
    EXPECT_EQ(4, server.Connections());
    for (const std::string& head : server.Requests()) {
      RequestHead request = ParseRequestHead(head);
      EXPECT_EQ(c.version, request.version);
      EXPECT_EQ(c.flags == 0, request.HasHeader("Connection")) << head;
    }
  }
}

// The server closes a kept connection as the next request arrives, before
// answering it: the request goes again on a new connection, once, and that
// is no retry. A second close in a row is a failure.
TEST(KeepAlive, AConnectionClosedUnansweredIsReplacedOnceWithoutCountingAsARetry) {
  auto resource = std::make_shared<Resource>(Resource::Pattern(200000));
  const std::string opening =
      "HTTP/1.1 206 Partial\r\nContent-Range: bytes 0-65535/200000\r\n"
      "Content-Length: 65536\r\n\r\n";
  for (int unanswered : {1, 2}) {
    SCOPED_TRACE(unanswered);
    TestServer server;
    server.Expect(Script().Send(opening).SendResource(resource, 0, 65536).ReadRequest().Close());
    if (unanswered == 2) server.Expect(Script().Close());
    server.ServeResource(resource, KeptAlive());
    QL_OpenOptions open = Options(QL_OPEN_NO_RETRIES);
    OpenedExSource source(server.Url("/k"), &open);
    ASSERT_TRUE(source) << QL_GetLastError(nullptr);
    Block block = ReadAt(source, 100000, 1000);
    if (unanswered == 1) {
      EXPECT_TRUE(Delivers(block, *resource, 100000, 1000));
      EXPECT_EQ(2, source.Counter(QL_INFO_CONNECTIONS));
    } else {
      EXPECT_EQ(0, block.result);
      EXPECT_EQ(QL_ERR_BODY_ENDED, source.LastError());
      EXPECT_EQ(0u, block.count);
    }
  }
}

// Read-ahead leaves the rest of an answer on the connection. A read
// elsewhere receives a short rest and keeps the connection; a long rest
// (a read to the end, left early) closes it instead.
TEST(KeepAlive, TheRestOfABodyIsDrainedWhenShortAndTheConnectionClosedWhenLong) {
  TestServer server;
  auto resource = std::make_shared<Resource>(Resource::Pattern(4000000));
  server.ServeResource(resource, KeptAlive());
  OpenedExSource source(server.Url("/k"));
  ASSERT_TRUE(source);
  // In order past the kept bytes: the request reaches 64 KiB beyond the block.
  for (std::int64_t at = 0; at < 65536 + 8192; at += 4096) {
    ASSERT_TRUE(Delivers(ReadAt(source, at, 4096), *resource, at, 4096)) << at;
  }
  ASSERT_EQ(2u, server.Requests().size());
  const std::int64_t bytesBefore = source.Counter(QL_INFO_BYTES);
  EXPECT_TRUE(Delivers(ReadAt(source, 1000000, 4096), *resource, 1000000, 4096));
  EXPECT_EQ(1, source.Counter(QL_INFO_CONNECTIONS)) << "a rest under 64 KiB keeps the connection";
  EXPECT_EQ(bytesBefore + (65536 - 4096) + 4096, source.Counter(QL_INFO_BYTES)) << "the rest was received";

  EXPECT_TRUE(Delivers(ReadAt(source, 2000000, 4096, 1), *resource, 2000000, 4096));
  EXPECT_TRUE(Delivers(ReadAt(source, 100000, 4096), *resource, 100000, 4096));
  EXPECT_EQ(2, source.Counter(QL_INFO_CONNECTIONS)) << "a rest of 2 MB is not worth receiving";
  EXPECT_LT(source.Counter(QL_INFO_BYTES), bytesBefore + 61440 + 4096 * 3 + 2 * 65536);
}

TEST(KeepAlive, CloseSocketEndsAKeptConnectionAndTheNextReadMakesANewOne) {
  TestServer server;
  auto resource = std::make_shared<Resource>(Resource::Pattern(300000));
  ResourceOptions options = KeptAlive();
  // The third request is read and never answered.
  options.faults.push_back(ResourceFault::Silent(3));
  server.ServeResource(resource, options);
  QL_OpenOptions open = Options(QL_OPEN_NO_READ_AHEAD);
  // Far beyond the wait below: only QL_CloseSocket can end the blocked read
  // in time, not its own timeout.
  open.receiveTimeout = 60000;
  OpenedExSource source(server.Url("/k"), &open);
  ASSERT_TRUE(source);
  ASSERT_TRUE(Delivers(ReadAt(source, 100000, 100), *resource, 100000, 100));

  // Idle between reads: closed, and replaced by the next read.
  QL_CloseSocket(source.get());
  // Blocked in the answer's head: ended at once.
  auto blocked = std::async(std::launch::async, [&] { return ReadAt(source, 150000, 100); });
  ASSERT_TRUE(server.WaitForRequests(3, 10000));
  QL_CloseSocket(source.get());
  ASSERT_EQ(std::future_status::ready, blocked.wait_for(std::chrono::seconds(15))) << "the read did not end";
  Block cut = blocked.get();
  EXPECT_EQ(0, cut.result);
  EXPECT_EQ(10004, source.LastError());

  EXPECT_TRUE(Delivers(ReadAt(source, 200000, 100), *resource, 200000, 100));
  EXPECT_EQ(3, source.Counter(QL_INFO_CONNECTIONS));
}

}  // namespace
}  // namespace ql::test
