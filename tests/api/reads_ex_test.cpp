// Block reads of the extended source around its edges: where the position
// stands after reads the kept opening bytes served, what a refused answer
// does to its connection, how long an open waits for the opening bytes, how
// the probe of a HEAD-first open is retried, what counts as a retry, and a
// server that honours ranges without naming a total.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "api/kept_connection.h"
#include "support/unanswered_listener.h"

namespace ql::test {
namespace {

using Fault = ResourceFault;

std::string Answer206(std::int64_t first, std::int64_t last, std::int64_t total) {
  return "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) +
         "/" + std::to_string(total) + "\r\nContent-Length: " + std::to_string(last - first + 1) + "\r\n\r\n";
}

TEST(ReadsEx, ThePositionIsWhereTheReadsReachedAlsoWhenTheKeptOpeningBytesServedThem) {
  TestServer server;
  auto resource = std::make_shared<Resource>(Resource::Pattern(300000));
  server.ServeResource(resource, KeptAlive());
  OpenedExSource source(server.Url("/p"));
  ASSERT_TRUE(source);
  EXPECT_TRUE(Delivers(ReadAt(source, 0, 1000), *resource, 0, 1000));
  EXPECT_EQ(1000, source.Position());
  EXPECT_TRUE(Delivers(ReadAt(source, 200000, 1000), *resource, 200000, 1000));
  EXPECT_EQ(201000, source.Position());
  // Back inside the opening answer: its bytes were kept, no request is made.
  EXPECT_TRUE(Delivers(ReadAt(source, 500, 100), *resource, 500, 100));
  EXPECT_EQ(600, source.Position());
  EXPECT_TRUE(Delivers(ReadAt(source, 60000, 5536), *resource, 60000, 5536));
  EXPECT_EQ(65536, source.Position());
  EXPECT_EQ(2, source.Counter(QL_INFO_REQUESTS));
}

// The open returns once the opening answer's head is in: a server that
// sends the first bytes and then nothing holds neither the open nor a read
// of those bytes, however long the receive timeout.
TEST(ReadsEx, TheOpenReturnsWithTheHeadAndTheFirstBytesServeAReadAtOnce) {
  TestServer server;
  auto resource = std::make_shared<Resource>(Resource::Pattern(300000));
  server.Expect(Script().Send(Answer206(0, 65535, 300000)).SendResource(resource, 0, 1000).Silent());
  QL_OpenOptions options = Options();
  options.receiveTimeout = 20000;
  const auto started = std::chrono::steady_clock::now();
  OpenedExSource source(server.Url("/slow"), &options);
  ASSERT_TRUE(source);
  EXPECT_EQ(300000, source.Length());
  EXPECT_TRUE(Delivers(ReadAt(source, 0, 1000), *resource, 0, 1000));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(options.receiveTimeout))
      << "neither the open nor the read waited for bytes nobody asked for";
  QL_CloseSocket(source.get());
}

// A refused answer's connection may hold more than that answer (a server
// that answered late, or twice): it is closed, and the next read asks on a
// new one.
TEST(ReadsEx, AConnectionWhoseAnswerWasRefusedIsNotUsedAgain) {
  TestServer server;
  auto resource = std::make_shared<Resource>(Resource::Pattern(200000));
  const std::string wrongRange = Answer206(0, 999, 200000);
  server.Expect(Script()
                    .Send(Answer206(0, 0, 200000))
                    .SendResource(resource, 0, 1)
                    .ReadRequest()
                    .Send(wrongRange)
                    .SendResource(resource, 0, 1000)
                    .ReadRequest()
                    .Send(wrongRange)
                    .SendResource(resource, 0, 1000));
  server.Expect(Script().Send(Answer206(100000, 100999, 200000)).SendResource(resource, 100000, 1000));
  QL_OpenOptions options = Options(QL_OPEN_NO_READ_AHEAD);
  OpenedExSource source(server.Url("/r"), &options);
  ASSERT_TRUE(source);
  Block refused = ReadAt(source, 100000, 1000);
  EXPECT_EQ(0, refused.result);
  EXPECT_EQ(QL_ERR_CANNOT_SEEK, source.LastError());
  EXPECT_TRUE(Delivers(ReadAt(source, 100000, 1000), *resource, 100000, 1000));
  EXPECT_EQ(2, server.Connections());
}

// The byte-0 probe of a HEAD-first open is a request like any: a server that
// is busy for a moment does not leave the source unable to seek for good.
TEST(ReadsEx, TheProbeOfAHeadFirstOpenIsRetried) {
  TestServer server;
  ResourceOptions options;
  options.faults.push_back(Fault::Status(2, 503));
  server.ServeResource(std::make_shared<Resource>(Resource::Pattern(1000)), options);
  QL_OpenOptions open = Options(QL_OPEN_HEAD_FIRST);
  OpenedExSource source(server.Url("/h"), &open);
  ASSERT_TRUE(source);
  EXPECT_EQ(QL_CAP_LENGTH | QL_CAP_SEEK, source.Capability());
  EXPECT_EQ(3u, server.Requests().size());
}

// The budget bounds every request a call makes: a stream an earlier read
// left open and that is found cut counts as a retry, and a connect that timed
// out is not tried again (every address has had its connect timeout).
TEST(ReadsEx, AStreamFoundCutIsARetryAndATimedOutConnectIsNotRetried) {
  {
    TestServer server;
    auto resource = std::make_shared<Resource>(Resource::Pattern(300000));
    ResourceOptions options = KeptAlive();
    options.faults.push_back(Fault::CutBody(1, 30000));
    server.ServeResource(resource, options);
    QL_OpenOptions open = Options(QL_OPEN_NO_RETRIES);
    OpenedExSource source(server.Url("/cut"), &open);
    ASSERT_TRUE(source);
    EXPECT_TRUE(Delivers(ReadAt(source, 0, 1000), *resource, 0, 1000));
    Block cut = ReadAt(source, 1000, 40000);
    EXPECT_EQ(0, cut.result);
    EXPECT_EQ(QL_ERR_BODY_ENDED, source.LastError());
    EXPECT_EQ(29000u, cut.count);
    EXPECT_EQ(1u, server.Requests().size()) << "no request beyond the budget";
  }
  {
    UnansweredListener silent("127.0.0.2", 0);
    ASSERT_TRUE(silent.Ready());
    QL_OpenOptions options = Options();
    options.connectTimeout = 1500;
    const auto started = std::chrono::steady_clock::now();
    OpenedExSource source("http://127.0.0.2:" + std::to_string(silent.Port()) + "/t", &options);
    EXPECT_FALSE(source);
    EXPECT_EQ(10060, QL_GetLastError(nullptr));
    // Three attempts and their waits would take 4.8 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2 * options.connectTimeout));
  }
}

// A body cut where the server gives no ranges cannot be asked for from the
// middle: the cut is the cause the host hears.
TEST(ReadsEx, ACutWithoutRangesReportsTheCut) {
  TestServer server;
  auto resource = std::make_shared<Resource>(Resource::Pattern(300000));
  ResourceOptions options = KeptAlive();
  options.ranges = false;
  options.faults.push_back(Fault::CutBody(1, 30000));
  server.ServeResource(resource, options);
  OpenedExSource source(server.Url("/whole"));
  ASSERT_TRUE(source);
  Block cut = ReadAt(source, 0, 40000);
  EXPECT_EQ(0, cut.result);
  EXPECT_EQ(QL_ERR_BODY_ENDED, source.LastError());
  EXPECT_EQ(30000u, cut.count);
}

// Ranges without a total: any position may be read; a 416 says where the
// resource ends, which becomes its length.
TEST(ReadsEx, ASourceWithRangesButNoTotalReadsAnywhereUntilTheServerSaysTheEnd) {
  TestServer server;
  auto resource = std::make_shared<Resource>(Resource::Pattern(300000));
  ResourceOptions options = KeptAlive();
  options.hidesTotal = true;
  server.ServeResource(resource, options);
  OpenedExSource source(server.Url("/n"));
  ASSERT_TRUE(source);
  EXPECT_EQ(QL_CAP_SEEK, source.Capability());
  EXPECT_TRUE(Delivers(ReadAt(source, 200000, 1000), *resource, 200000, 1000));
  EXPECT_TRUE(Delivers(ReadAt(source, 100, 50), *resource, 100, 50));
  Block end = ReadAt(source, 300000, 10);
  EXPECT_EQ(1, end.result);
  EXPECT_EQ(0u, end.count);
  EXPECT_EQ(300000, source.Length());
  EXPECT_EQ(QL_CAP_LENGTH | QL_CAP_SEEK, source.Capability());
  EXPECT_TRUE(Delivers(ReadAt(source, 299990, 10), *resource, 299990, 10));
  EXPECT_EQ(0, QL_SetPosition(source.get(), 300001));
  EXPECT_EQ(QL_ERR_POSITION, source.LastError());
}

// A head given up on, too long or too slow, leaves nothing its connection
// could still carry: the server sees the client leave at once, as on the
// classic engine.
TEST(ReadsEx, AFailedHeadClosesItsConnection) {
  struct {
    const char* name;
    Script script;
    std::int32_t timeout;
    std::int32_t error;
  } cases[] = {
      {"TooLong", Script().Send("HTTP/1.1 206 Partial\r\nX-Pad: " + std::string(70000, 'p')).Silent(), 0,
       QL_ERR_HEAD_TOO_LONG},
      {"TooSlow", Script().SendSlowly("HTTP/1.1 206 Partial\r\nX-Pad: pppppppppp", 150).Silent(), 400,
       platform::kWsaEtimedout},
  };
  auto resource = std::make_shared<Resource>(Resource::Pattern(200000));
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    server.Expect(Script().Send(Answer206(0, 0, 200000)).SendResource(resource, 0, 1).Close());
    QL_OpenOptions options = Options(QL_OPEN_NO_READ_AHEAD | QL_OPEN_NO_RETRIES);
    OpenedExSource source(server.Url("/h"), &options);
    ASSERT_TRUE(source);
    ASSERT_TRUE(server.WaitForIdle(10000));
    QL_SetTimeout(source.get(), c.timeout);
    server.Expect(c.script);
    EXPECT_EQ(0, ReadAt(source, 100000, 100).result);
    EXPECT_EQ(c.error, source.LastError());
    EXPECT_TRUE(server.WaitForIdle(10000)) << "the connection was left open";
  }
}

}  // namespace
}  // namespace ql::test
