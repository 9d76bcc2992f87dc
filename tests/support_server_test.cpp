// The scriptable test server checked through a plain socket client, so the
// library's tests can take what it records and sends at face value.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/loopback_client.h"
#include "support/request_head.h"
#include "support/resource.h"
#include "support/same_bytes.h"
#include "support/test_server.h"

namespace ql::test {
namespace {

TEST(SupportTestServer, RecordsTheExactRequestBytesAndSendsTheScript) {
  TestServer server;
  server.Expect(Script().Send("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nhi").Close());
  const std::string request = "GET /a.mp3 HTTP/1.0\r\nRANGE:bytes=0-0\r\nhost:" + server.HostAndPort() + "\r\n\r\n";

  Received received = Exchange(server.Port(), request);

  EXPECT_EQ(received.bytes, "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nhi");
  EXPECT_EQ(received.end, Received::End::kClosed);
  ASSERT_TRUE(server.WaitForRequests(1, 5000));
  EXPECT_EQ(server.Requests(), std::vector<std::string>{request});
  EXPECT_EQ(server.Url("/a.mp3"), "http://127.0.0.1:" + std::to_string(server.Port()) + "/a.mp3");
}

TEST(SupportTestServer, TakesScriptsInAcceptOrderThenFallsBackToTheHandler) {
  TestServer server;
  server.Expect(Script::Respond(200, "first"));
  server.Expect(Script::Respond(404, "second"));

  EXPECT_EQ(ParseAnswer(Exchange(server.Port(), "HEAD / HTTP/1.0\r\n\r\n").bytes).body, "first");
  EXPECT_EQ(ParseAnswer(Exchange(server.Port(), "HEAD / HTTP/1.0\r\n\r\n").bytes).body, "second");
  EXPECT_EQ(ParseAnswer(Exchange(server.Port(), "HEAD / HTTP/1.0\r\n\r\n").bytes).status, 599);
  server.SetHandler([](const std::string& request, int connection) {
    return Script::Respond(200, ParseRequestHead(request).target + "#" + std::to_string(connection));
  });
  EXPECT_EQ(ParseAnswer(Exchange(server.Port(), "GET /x HTTP/1.0\r\n\r\n").bytes).body, "/x#3");
  EXPECT_EQ(server.Connections(), 4);
  EXPECT_EQ(server.PendingScripts(), 0u);
}

struct ScriptCase {
  const char* name;
  Script script;
  std::string bytes;  // what the client receives
  Received::End end;
  bool atMost = false;  // a reset the client may outrun: at most the bytes arrive
};

TEST(SupportTestServer, ClientSeesEachKindOfEndingAsScripted) {
  const ScriptCase cases[] = {
      {"send then close", Script().Send("partial").Close(), "partial", Received::End::kClosed},
      {"no explicit end closes", Script().Send("partial"), "partial", Received::End::kClosed},
      {"one byte at a time", Script().SendSlowly("HTTP/1.0", 5).Close(), "HTTP/1.0", Received::End::kClosed},
      {"sleep then send", Script().Sleep(50).Send("x").Close(), "x", Received::End::kClosed},
      {"reset", Script().Send("partial").Reset(), "partial", Received::End::kReset, true},
      // More than both sockets' buffers hold: a bare reset would lose the tail.
      {"reset once delivered", Script().Send(PatternBytes(0, 8 << 20)).WaitUntilDelivered().Reset(),
       PatternBytes(0, 8 << 20), Received::End::kReset},
      {"silence", Script().Send("head").Silent(), "head", Received::End::kTimedOut},
      {"silence for a while", Script().SilentFor(100).Send("late").Close(), "late", Received::End::kClosed},
      {"unread and unanswered", Script::Unresponsive(), "", Received::End::kTimedOut},
  };
  for (const ScriptCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    server.Expect(c.script);
    LoopbackClient client(server.Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send("GET / HTTP/1.0\r\n\r\n"));
    Received received = client.ReceiveAll(c.end == Received::End::kTimedOut ? 400 : 5000);
    EXPECT_EQ(received.end, c.end) << EndName(received.end) << " " << received.error;
    if (c.atMost) {
      EXPECT_EQ(c.bytes.compare(0, received.bytes.size(), received.bytes), 0);
    } else {
      EXPECT_TRUE(SameBytes(received.bytes, c.bytes));
    }
  }
}

TEST(SupportTestServer, UnreadConnectionIsCountedButRecordsNoRequest) {
  TestServer server;
  server.Expect(Script::Unresponsive());
  LoopbackClient client(server.Port());
  ASSERT_TRUE(client.Send("HEAD / HTTP/1.0\r\n\r\n"));
  ASSERT_TRUE(server.WaitForConnections(1, 5000));
  EXPECT_EQ(client.ReceiveAll(200).end, Received::End::kTimedOut);
  EXPECT_TRUE(server.Requests().empty());
}

struct RangeCase {
  std::string method;
  std::string rangeLine;  // as the client sends it, or empty
  bool ranges;
  int status;
  std::int64_t first;  // body: bytes first..first+count-1 of the resource
  std::int64_t count;
  std::string contentRange;  // expected header value, or empty for none
};

TEST(SupportTestServer, ResourceModeAnswersRangesLikeAnHttp10Server) {
  const std::int64_t size = 1000;
  const RangeCase cases[] = {
      {"HEAD", "", true, 200, 0, 0, ""},
      {"GET", "", true, 200, 0, 1000, ""},
      {"GET", "RANGE:bytes=0-0", true, 206, 0, 1, "bytes 0-0/1000"},
      {"GET", "Range: bytes=100-199", true, 206, 100, 100, "bytes 100-199/1000"},
      {"GET", "range: bytes=990-", true, 206, 990, 10, "bytes 990-999/1000"},
      {"GET", "RANGE:bytes=995-5000", true, 206, 995, 5, "bytes 995-999/1000"},
      {"GET", "RANGE:bytes=-3", true, 206, 997, 3, "bytes 997-999/1000"},
      {"GET", "RANGE:bytes=1000-1000", true, 416, 0, 0, "bytes */1000"},
      {"GET", "RANGE:bytes=1000-", true, 416, 0, 0, "bytes */1000"},
      {"GET", "RANGE:bytes=9-1", true, 200, 0, 1000, ""},
      {"GET", "RANGE:bytes=100-199", false, 200, 0, 1000, ""},
  };
  auto resource = std::make_shared<const Resource>(Resource::Pattern(size));
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.method + " " + c.rangeLine + (c.ranges ? "" : " (ranges off)"));
    TestServer server;
    ResourceOptions options;
    options.ranges = c.ranges;
    server.ServeResource(resource, options);
    std::string request = c.method + " /r HTTP/1.0\r\n" + (c.rangeLine.empty() ? "" : c.rangeLine + "\r\n") + "\r\n";
    Received received = Exchange(server.Port(), request);
    EXPECT_EQ(received.end, Received::End::kClosed);
    Answer answer = ParseAnswer(received.bytes);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.head.Header("Content-Range"), c.contentRange);
    if (c.status != 416) {
      EXPECT_EQ(answer.head.Header("Content-Length"), std::to_string(c.method == "HEAD" ? size : c.count));
    }
    EXPECT_TRUE(SameBytes(answer.body, PatternBytes(c.first, static_cast<std::size_t>(c.count))));
  }
}

TEST(SupportTestServer, ResourceModeReachesOffsetsPastFourGiB) {
  const std::int64_t size = 5LL << 30;
  TestServer server;
  server.ServeResource(std::make_shared<const Resource>(Resource::Pattern(size)));
  Answer answer =
      ParseAnswer(Exchange(server.Port(), "GET / HTTP/1.0\r\nRANGE:bytes=4294967296-4294967305\r\n\r\n").bytes);
  EXPECT_EQ(answer.head.Header("content-range"), "bytes 4294967296-4294967305/5368709120");
  EXPECT_EQ(answer.body, PatternBytes(4294967296LL, 10));
  EXPECT_NE(answer.body, PatternBytes(0, 10));
}

TEST(SupportTestServer, ResourceOptionsLeaveOutTheLengthOrAnswerOneStatus) {
  auto resource = std::make_shared<const Resource>(Resource::FromBytes("0123456789"));
  {
    TestServer server;
    ResourceOptions options;
    options.contentLength = false;
    server.ServeResource(resource, options);
    Answer answer = ParseAnswer(Exchange(server.Port(), "GET / HTTP/1.0\r\n\r\n").bytes);
    EXPECT_FALSE(answer.head.HasHeader("Content-Length"));
    EXPECT_EQ(answer.body, "0123456789");
  }
  {
    TestServer server;
    ResourceOptions options;
    options.status = 404;
    server.ServeResource(resource, options);
    Answer answer = ParseAnswer(Exchange(server.Port(), "HEAD / HTTP/1.0\r\n\r\n").bytes);
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(answer.body, "");
  }
}

TEST(SupportTestServer, CutsTheChosenGetAfterTheGivenBodyBytes) {
  struct CutCase {
    ResourceOptions::Cut cut;
    Received::End end;
  } cases[] = {{ResourceOptions::Cut::kClose, Received::End::kClosed},
               {ResourceOptions::Cut::kReset, Received::End::kReset},
               {ResourceOptions::Cut::kStall, Received::End::kTimedOut}};
  for (const CutCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.cut));
    TestServer server;
    ResourceOptions options;
    options.cutGet = 2;
    options.cutAfterBytes = 10;
    options.cut = c.cut;
    server.ServeResource(std::make_shared<const Resource>(Resource::Pattern(100)), options);
    const std::string get = "GET / HTTP/1.0\r\n\r\n";
    EXPECT_EQ(ParseAnswer(Exchange(server.Port(), get).bytes).body.size(), 100u);
    Received cut = Exchange(server.Port(), get, c.cut == ResourceOptions::Cut::kStall ? 400 : 5000);
    EXPECT_EQ(cut.end, c.end) << EndName(cut.end);
    EXPECT_TRUE(SameBytes(ParseAnswer(cut.bytes).body, PatternBytes(0, 10)));
    EXPECT_EQ(ParseAnswer(Exchange(server.Port(), get).bytes).body.size(), 100u);
  }
}

TEST(SupportTestServer, SurvivesClientsThatLeaveEarlyOrStopReading) {
  TestServer server;
  server.ServeResource(std::make_shared<const Resource>(Resource::Pattern(64LL << 20)));
  {
    LoopbackClient leaves(server.Port());
    ASSERT_TRUE(leaves.Send("GET / HTTP/1.0\r\n\r\n"));
  }
  LoopbackClient stalls(server.Port());
  ASSERT_TRUE(stalls.Send("GET / HTTP/1.0\r\n\r\n"));
  ASSERT_TRUE(server.WaitForRequests(2, 5000));

  Received answer = Exchange(server.Port(), "GET / HTTP/1.0\r\nRANGE:bytes=5-9\r\n\r\n");
  EXPECT_EQ(ParseAnswer(answer.bytes).body, PatternBytes(5, 5));
  // The stalled client still holds its connection: stopping must not wait for it.
  server.Stop();
}

}  // namespace
}  // namespace ql::test
