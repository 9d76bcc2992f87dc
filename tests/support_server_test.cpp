// The scriptable test server checked through a plain socket client, so the
// library's tests can take what it records and sends at face value.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "support/chunked_body.h"
#include "support/loopback_client.h"
#include "support/request_head.h"
#include "support/resource.h"
#include "support/net_sockets.h"
#include "support/same_bytes.h"
#include "support/served_request.h"
#include "support/tcp_queues.h"
#include "support/test_server.h"

namespace ql::test {
namespace {

// The request is compared as one string, so the upper-case RANGE without a space and the
// lower-case host must come back from the log byte for byte, with nothing normalized.
TEST(SupportTestServer, RecordsTheExactRequestBytesAndSendsTheScript) {
  TestServer server;
  server.Expect(Script().Send("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nhi").Close());
  const std::string request = "GET /a.mp3 HTTP/1.0\r\nRANGE:bytes=0-0\r\nhost:" + server.HostAndPort() + "\r\n\r\n";

  Received received = Exchange(server.Port(), request);

  EXPECT_EQ(received.bytes, "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nhi");
  EXPECT_EQ(received.end, Received::End::kClosed);
  // The head is recorded before the script runs, so once the answer has arrived this wait is
  // already met.
  ASSERT_TRUE(server.WaitForRequests(1, 5000));
  EXPECT_EQ(server.Requests(), std::vector<std::string>{request});
  EXPECT_EQ(server.Url("/a.mp3"), "http://127.0.0.1:" + std::to_string(server.Port()) + "/a.mp3");
}

// Connections 0 and 1 take the two queued scripts, connection 2 finds neither script nor handler
// and gets the 599, and connection 3 reaches the handler, hence "/x#3" and a count of four.
TEST(SupportTestServer, TakesScriptsInAcceptOrderThenFallsBackToTheHandler) {
  TestServer server;
  server.Expect(Script::Respond(200, "first"));
  server.Expect(Script::Respond(404, "second"));

  // A scripted answer brings its body even to a HEAD, because the script runs without regard to
  // the method.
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

// One script and what a plain socket client must see of it: the bytes that arrive and the way the
// connection ends.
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
      {"reset once read", Script().Send(PatternBytes(0, 8 << 20)).WaitUntilRead().Reset(), PatternBytes(0, 8 << 20),
       Received::End::kReset},
      {"silence", Script().Send("head").Silent(), "head", Received::End::kTimedOut},
      {"silence for a while", Script().SilentFor(100).Send("late").Close(), "late", Received::End::kClosed},
      {"unread and unanswered", Script::Unresponsive(), "", Received::End::kTimedOut},
  };
  // A case that ends in kTimedOut spends its whole receive timeout, so it gets only 400 ms.
  // "Silence for a while" is not one of them: it pauses for 100 ms, then sends and closes, and
  // must be seen to its end.
  for (const ScriptCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    server.Expect(c.script);
    LoopbackClient client(server.Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send("GET / HTTP/1.0\r\n\r\n"));
    // A reset once delivered waits for the client to take the bytes in; the
    // client waits longer than that.
    Received received =
        client.ReceiveAll(c.end == Received::End::kTimedOut ? 400 : kLongestDeliveryWaitMilliseconds + 5000);
    EXPECT_EQ(received.end, c.end) << EndName(received.end) << " " << received.error;
    if (c.atMost) {
      // Checks that the bytes received are a prefix of those sent: "part" passes for "partial",
      // and so does nothing at all, but a wrong or surplus byte does not.
      EXPECT_EQ(c.bytes.compare(0, received.bytes.size(), received.bytes), 0);
    } else {
      EXPECT_TRUE(SameBytes(received.bytes, c.bytes));
    }
  }
}

// The two queues a server waits on before a reset: what its own kernel still
// holds for the client, and what the client program has yet to read.
TEST(SupportTcpQueues, TellUnacknowledgedBytesFromUnreadOnes) {
  namespace pf = ql::platform;
  LoopbackListener listener;
  pf::SocketHandle client = pf::SocketOpen(pf::kAfInet, pf::kSockStream, 0);
  ASSERT_EQ(0, pf::SocketConnect(client, &listener.address, sizeof listener.address));
  pf::SocketHandle server = listener.Accept();
  pf::SocketAddressV4 clientEnd{};
  int length = sizeof clientEnd;
  // The system picked the client's port during the connect, so it has to be asked for. Both ends
  // together name the connection in the look-ups below.
  ASSERT_EQ(0, pf::SocketGetName(client, &clientEnd, &length));
  const pf::SocketAddressV4 serverEnd = listener.address;

  EXPECT_EQ(Queue::kEmpty, ReceiveQueue(clientEnd, serverEnd));
  ASSERT_EQ(5, pf::SocketSend(server, "bytes", 5, 0));
  // The acknowledgement arrives a moment after the send, so the queue is polled. It comes from the
  // client's kernel, which is why it can empty the server's send queue before the client program
  // has read anything.
  EXPECT_TRUE(WaitUntil([&] { return SendQueue(serverEnd, clientEnd) == Queue::kEmpty; }));
  EXPECT_EQ(Queue::kPending, ReceiveQueue(clientEnd, serverEnd)) << "acknowledged is not read";
  char buffer[5];
  // Reading all five bytes is what empties the receive queue; nothing else changes between the
  // check before this and the one after.
  ASSERT_EQ(5, pf::SocketRecv(client, buffer, sizeof buffer, 0));
  EXPECT_EQ(Queue::kEmpty, ReceiveQueue(clientEnd, serverEnd));
  EXPECT_EQ(Queue::kGone, ReceiveQueue(serverEnd, serverEnd)) << "no such connection";
  pf::SocketClose(server);
  pf::SocketClose(client);
}

// The script does not read its request, so Serve runs it without reaching RecordRequest. The
// connection was already counted at acceptance, and so the test waits for a connection and not for
// a request.
TEST(SupportTestServer, UnreadConnectionIsCountedButRecordsNoRequest) {
  TestServer server;
  server.Expect(Script::Unresponsive());
  LoopbackClient client(server.Port());
  ASSERT_TRUE(client.Send("HEAD / HTTP/1.0\r\n\r\n"));
  ASSERT_TRUE(server.WaitForConnections(1, 5000));
  EXPECT_EQ(client.ReceiveAll(200).end, Received::End::kTimedOut);
  EXPECT_TRUE(server.Requests().empty());
}

// One request for a resource of 1000 bytes and the answer it must get. The rows serve two tests:
// one opens a connection for each row, the other sends them one after another on a kept
// connection.
struct RangeCase {
  std::string method;
  std::string rangeLine;  // as the client sends it, or empty
  bool ranges;
  int status;
  std::int64_t first;  // body: bytes first..first+count-1 of the resource
  std::int64_t count;
  std::string contentRange;  // expected header value, or empty for none
};

constexpr std::int64_t kRangeResourceSize = 1000;

// The last byte is 999. "990-" therefore gives ten bytes, "995-5000" is cut to the five from 995,
// and "-3" gives the three from 997. Offset 1000 is one past the end, so both ranges starting
// there get 416. "9-1" runs backwards and is ignored, which gives the whole resource with 200, as
// does a good range when ranges are off.
std::vector<RangeCase> RangeCases() {
  return {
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
}

TEST(SupportTestServer, ResourceModeAnswersRangesLikeAnHttp10Server) {
  const std::int64_t size = kRangeResourceSize;
  auto resource = std::make_shared<const Resource>(Resource::Pattern(size));
  for (const RangeCase& c : RangeCases()) {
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
    // A HEAD must announce the full 1000 bytes while sending none, so its expected length is size
    // and not count, which is 0 in that row. The length sent with a 416 is left unchecked.
    if (c.status != 416) {
      EXPECT_EQ(answer.head.Header("Content-Length"), std::to_string(c.method == "HEAD" ? size : c.count));
    }
    EXPECT_TRUE(SameBytes(answer.body, PatternBytes(c.first, static_cast<std::size_t>(c.count))));
  }
}

TEST(SupportTestServer, ResourceModeReachesOffsetsPastFourGiB) {
  // 5LL << 30 is 5368709120 bytes, the total in the Content-Range below. The range starts at
  // 4294967296, which is 2 to the power of 32, and covers ten bytes.
  const std::int64_t size = 5LL << 30;
  TestServer server;
  server.ServeResource(std::make_shared<const Resource>(Resource::Pattern(size)));
  Answer answer =
      ParseAnswer(Exchange(server.Port(), "GET / HTTP/1.0\r\nRANGE:bytes=4294967296-4294967305\r\n\r\n").bytes);
  EXPECT_EQ(answer.head.Header("content-range"), "bytes 4294967296-4294967305/5368709120");
  EXPECT_EQ(answer.body, PatternBytes(4294967296LL, 10));
  // An offset cut to 32 bits would turn 4294967296 into 0. This line makes sure that the pattern
  // differs between those two places, without which the check above could not tell them apart.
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
    // With no length given, the client knows the end of the body only from the close of the
    // connection.
    EXPECT_FALSE(answer.head.HasHeader("Content-Length"));
    EXPECT_EQ(answer.body, "0123456789");
  }
  {
    TestServer server;
    ResourceOptions options;
    // The set status is answered in place of the resource, although the resource is there and
    // could be served.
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
    // GETs are counted over the whole server and not on each connection: the three below come on
    // connections of their own, and only the second is cut.
    options.cutGet = 2;
    options.cutAfterBytes = 10;
    options.cut = c.cut;
    server.ServeResource(std::make_shared<const Resource>(Resource::Pattern(100)), options);
    const std::string get = "GET / HTTP/1.0\r\n\r\n";
    EXPECT_EQ(ParseAnswer(Exchange(server.Port(), get).bytes).body.size(), 100u);
    // A stalled answer never ends by itself, so the client gives up after 400 ms. The other two
    // cuts end the connection, and 5000 ms is only their upper limit.
    Received cut = Exchange(server.Port(), get, c.cut == ResourceOptions::Cut::kStall ? 400 : 5000);
    EXPECT_EQ(cut.end, c.end) << EndName(cut.end);
    // The ten bytes before the cut must arrive whole in all three cases, the reset included.
    EXPECT_TRUE(SameBytes(ParseAnswer(cut.bytes).body, PatternBytes(0, 10)));
    EXPECT_EQ(ParseAnswer(Exchange(server.Port(), get).bytes).body.size(), 100u);
  }
}

TEST(SupportTestServer, SurvivesClientsThatLeaveEarlyOrStopReading) {
  TestServer server;
  // 64LL << 20 is 64 MiB, far more than the socket buffers take in, so an answer cannot be sent
  // off in full to a client that does not read.
  server.ServeResource(std::make_shared<const Resource>(Resource::Pattern(64LL << 20)));
  {
    // This client is destroyed at the end of the block, right after sending, and reads nothing of
    // its answer.
    LoopbackClient leaves(server.Port());
    ASSERT_TRUE(leaves.Send("GET / HTTP/1.0\r\n\r\n"));
  }
  LoopbackClient stalls(server.Port());
  ASSERT_TRUE(stalls.Send("GET / HTTP/1.0\r\n\r\n"));
  // Two entries in the log mean that the server has finished reading on both connections, so the
  // stalled answer has been asked for before the next client comes.
  ASSERT_TRUE(server.WaitForRequests(2, 5000));

  // The third client gets bytes 5 to 9 while the second still holds its connection, since each
  // connection is served on its own thread.
  Received answer = Exchange(server.Port(), "GET / HTTP/1.0\r\nRANGE:bytes=5-9\r\n\r\n");
  EXPECT_EQ(ParseAnswer(answer.bytes).body, PatternBytes(5, 5));
  // The stalled client still holds its connection: stopping must not wait for it.
  server.Stop();
}

// One request on a connection kept open, and its answer read by its framing.
Received Ask(LoopbackClient& client, const std::string& request, int timeoutMilliseconds = 5000) {
  if (!client.Send(request)) return Received();
  // The client must be told that the request is a HEAD: the answer may give a Content-Length with
  // no body after it, and the client would wait for bytes that never come.
  return client.ReceiveAnswer(timeoutMilliseconds, request.compare(0, 5, "HEAD ") == 0);
}

// lines holds whole header lines, each with its own line ending, or nothing. The last "\r\n" is
// the empty line that ends the head.
std::string Get11(const std::string& target, const std::string& lines = "") {
  return "GET " + target + " HTTP/1.1\r\nHost: test\r\n" + lines + "\r\n";
}

TEST(SupportTestServer, ScriptReadsFurtherRequestsOnItsConnection) {
  const std::string first = "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\na";
  const std::string second = "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nb";
  for (bool backToBack : {false, true}) {
    SCOPED_TRACE(backToBack ? "requests sent together" : "each request after the answer before it");
    TestServer server;
    // One script answers both requests, and ReadRequest holds back the second answer until a
    // second whole head has been read.
    server.Expect(Script().Send(first).ReadRequest().Send(second).Close());
    LoopbackClient client(server.Port());
    ASSERT_TRUE(client.Connected());
    if (backToBack) {
      // Both heads can reach the server in one read. It must keep what follows the first for the
      // next ReadHead, neither losing it nor recording it as part of the first request.
      ASSERT_TRUE(client.Send(Get11("/1") + Get11("/2")));
    } else {
      Received answer = Ask(client, Get11("/1"));
      EXPECT_TRUE(answer.complete);
      EXPECT_EQ(answer.bytes, first);
      ASSERT_TRUE(client.Send(Get11("/2")));
    }
    Received rest = client.ReceiveAll(5000);
    // When the requests go one by one, Ask has already taken the first answer off the connection,
    // so only the second is left to read.
    EXPECT_EQ(rest.bytes, backToBack ? first + second : second);
    EXPECT_EQ(rest.end, Received::End::kClosed) << EndName(rest.end);

    // The script queue is empty by now and there is no handler, so this request gets the 599. It
    // is sent for its place in the log: connection 1, first on it, third on the server.
    Exchange(server.Port(), "GET /3 HTTP/1.0\r\n\r\n");
    EXPECT_EQ(server.Requests(), (std::vector<std::string>{Get11("/1"), Get11("/2"), "GET /3 HTTP/1.0\r\n\r\n"}));
    std::vector<ServedRequest> log = server.RequestLog();
    ASSERT_EQ(log.size(), 3u);
    const int expected[3][3] = {{0, 1, 1}, {0, 2, 2}, {1, 1, 3}};  // connection, on it, on the server
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(log[i].connection, expected[i][0]) << i;
      EXPECT_EQ(log[i].onConnection, expected[i][1]) << i;
      EXPECT_EQ(log[i].number, expected[i][2]) << i;
    }
    EXPECT_EQ(server.RequestsOn(0), 2);
    EXPECT_EQ(server.RequestsOn(1), 1);
    // No connection has number 2, and asking for it gives 0 and not an error.
    EXPECT_EQ(server.RequestsOn(2), 0);
  }
}

// In each case ReadRequest gets no whole head, so Serve closes the connection and the rest of the
// script, with its "second", is never sent.
TEST(SupportTestServer, ScriptSkipsItsRestWhenNoWholeRequestFollows) {
  struct {
    const char* name;
    std::string more;  // sent after the first answer
    bool shutdown;     // then the client half-closes
  } cases[] = {
      {"client closes", "", true},
      {"client stays quiet past the head timeout", "", false},
      {"client sends half a head, then closes", "GET /2 HTTP/1.1\r\n", true},
      {"client sends half a head, then stays quiet", "GET /2 HTTP/1.1\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    // The 300 ms are what end the two quiet cases. The client waits up to 5000 ms, so the end it
    // sees is the server's close and not its own timeout.
    server.Expect(Script().HeadTimeout(300).Send("first").ReadRequest().Send("second").Close());
    LoopbackClient client(server.Port());
    ASSERT_TRUE(client.Send(Get11("/1") + c.more));
    if (c.shutdown) client.ShutdownSending();
    Received received = client.ReceiveAll(5000);
    EXPECT_EQ(received.bytes, "first");
    EXPECT_EQ(received.end, Received::End::kClosed) << EndName(received.end);
    // Half a head leaves no entry in the log, since Serve records a further request only once its
    // head has been found complete.
    EXPECT_EQ(server.Requests(), std::vector<std::string>{Get11("/1")});
  }
}

// maxRequests and closeIdleAfter both end the connection after that many answers. The first
// announces it with "Connection: close" on the last answer, the second closes without a word; 0
// turns either off.
struct KeepCase {
  const char* name;
  std::vector<std::string> requests;     // sent one after another on one connection
  std::vector<std::string> connections;  // each answer's Connection value
  bool closed;                           // the server ends the connection after the last answer
  int maxRequests = 0;
  int closeIdleAfter = 0;
  bool contentLength = true;
};

TEST(SupportTestServer, KeptAliveResourceServesRequestsUntilTheConnectionMustEnd) {
  const std::string get10 = "GET / HTTP/1.0\r\n\r\n";
  const std::string keep10 = "GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n";
  const std::string head11 = "HEAD / HTTP/1.1\r\nHost: test\r\n\r\n";
  const std::string close11 = Get11("/", "Connection: close\r\n");
  // An HTTP/1.1 connection stays open by default, so its answers say nothing about it. An HTTP/1.0
  // one closes unless the request asks to keep it, and the answer then confirms with "keep-alive".
  // A body without a length can only be ended by a close, so that answer has to say "close" even
  // under HTTP/1.1.
  const KeepCase cases[] = {
      {"HTTP/1.1 requests share it", {Get11("/"), Get11("/a"), Get11("/b")}, {"", "", ""}, false},
      {"HEAD is answered by its head alone", {head11, Get11("/"), head11}, {"", "", ""}, false},
      {"a request saying close ends it", {Get11("/"), close11}, {"", "close"}, true},
      {"an HTTP/1.0 request ends it", {get10}, {"close"}, true},
      {"an HTTP/1.0 request may keep it", {keep10, keep10}, {"keep-alive", "keep-alive"}, false},
      {"the last request by count ends it", {Get11("/"), Get11("/")}, {"", "close"}, true, 2},
      {"an idle close says nothing", {Get11("/"), Get11("/")}, {"", ""}, true, 0, 2},
      {"a body without a length ends it", {Get11("/")}, {"close"}, true, 0, 0, false},
  };
  auto resource = std::make_shared<const Resource>(Resource::Pattern(300));
  for (const KeepCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    ResourceOptions options;
    options.keepAlive = true;
    // Longer than the 300 ms for which a kept connection is watched at the end. A shorter head
    // timeout would let the server close it first and turn the expected kTimedOut into kClosed.
    options.headTimeoutMilliseconds = 2000;
    options.maxRequestsPerConnection = c.maxRequests;
    options.closeIdleAfterRequests = c.closeIdleAfter;
    options.contentLength = c.contentLength;
    server.ServeResource(resource, options);
    LoopbackClient client(server.Port());
    for (std::size_t i = 0; i < c.requests.size(); ++i) {
      SCOPED_TRACE(i);
      Received received = Ask(client, c.requests[i]);
      ASSERT_TRUE(received.complete) << EndName(received.end) << " " << received.bytes;
      Answer answer = ParseAnswer(received.bytes);
      // The answer's head is parsed like a request's, so the first word of the status line lands
      // in method. The version is HTTP/1.1 even when the request was HTTP/1.0.
      EXPECT_EQ(answer.head.method, "HTTP/1.1");
      EXPECT_EQ(answer.status, 200);
      EXPECT_EQ(answer.head.Header("Connection"), c.connections[i]);
      EXPECT_EQ(answer.head.HasHeader("Content-Length"), c.contentLength);
      const bool head = c.requests[i].compare(0, 5, "HEAD ") == 0;
      EXPECT_TRUE(SameBytes(answer.body, head ? "" : PatternBytes(0, 300)));
    }
    // No byte may follow the last answer. A connection that must end is given time to do so, and
    // one that must stay is taken as open when 300 ms pass in silence.
    Received after = client.ReceiveAll(c.closed ? 5000 : 300);
    EXPECT_EQ(after.bytes, "");
    EXPECT_EQ(after.end, c.closed ? Received::End::kClosed : Received::End::kTimedOut) << EndName(after.end);
    EXPECT_EQ(server.RequestsOn(0), static_cast<int>(c.requests.size()));
    EXPECT_EQ(server.Connections(), 1);
  }
}

TEST(SupportTestServer, KeptAliveResourceAnswersEveryRangeOnOneConnection) {
  auto resource = std::make_shared<const Resource>(Resource::Pattern(kRangeResourceSize));
  for (bool ranges : {true, false}) {
    SCOPED_TRACE(ranges ? "ranges" : "ranges off");
    TestServer server;
    ResourceOptions options;
    options.keepAlive = true;
    options.ranges = ranges;
    server.ServeResource(resource, options);
    LoopbackClient client(server.Port());
    int asked = 0;
    for (const RangeCase& c : RangeCases()) {
      // Ten of the rows have ranges on and one has them off, so the first round sends ten requests
      // on its connection and the second sends one.
      if (c.ranges != ranges) continue;
      SCOPED_TRACE(c.method + " " + c.rangeLine);
      std::string request = c.method + " /r HTTP/1.1\r\n" + (c.rangeLine.empty() ? "" : c.rangeLine + "\r\n") + "\r\n";
      Received received = Ask(client, request);
      ASSERT_TRUE(received.complete) << EndName(received.end);
      ++asked;
      Answer answer = ParseAnswer(received.bytes);
      EXPECT_EQ(answer.status, c.status);
      EXPECT_EQ(answer.head.Header("Content-Range"), c.contentRange);
      EXPECT_TRUE(SameBytes(answer.body, PatternBytes(c.first, static_cast<std::size_t>(c.count))));
    }
    // Still one connection: every answer, the HEAD and the two 416s included, was framed so that
    // the next one could be read from its first byte.
    EXPECT_EQ(server.Connections(), 1);
    EXPECT_EQ(server.RequestsOn(0), asked);
  }
}

TEST(SupportTestServer, ChunkedBodiesDecodeToTheResourceAndKeepTheConnection) {
  // A body of 1000 bytes in chunks of 300 goes out as 300, 300, 300 and 100. A chunk size of 4096
  // leaves a single chunk of 1000, and an empty resource has only the closing chunk of size 0. For
  // a range, the chunks carry the 200 bytes of the part.
  struct {
    const char* name;
    std::int64_t size;
    std::int64_t chunkSize;
    std::string extension;
    std::string trailer;
    std::string rangeLine;
    std::int64_t first;  // the body: bytes first..first+count-1
    std::int64_t count;
  } cases[] = {
      {"one-byte chunks", 50, 1, "", "", "", 0, 50},
      {"a short last chunk", 1000, 300, "", "", "", 0, 1000},
      {"one chunk larger than the body", 1000, 4096, "", "", "", 0, 1000},
      {"extensions and a trailer", 100, 16, ";name=value", "X-Checksum: 1\r\nX-Other: 2\r\n", "", 0, 100},
      {"an empty resource", 0, 16, "", "", "", 0, 0},
      {"a range", 1000, 64, "", "", "Range: bytes=100-299\r\n", 100, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    ResourceOptions options;
    options.keepAlive = true;
    options.chunked = true;
    options.chunkSize = c.chunkSize;
    options.chunkExtension = c.extension;
    options.chunkTrailer = c.trailer;
    server.ServeResource(std::make_shared<const Resource>(Resource::Pattern(c.size)), options);
    LoopbackClient client(server.Port());
    // The second answer arrives whole only if the first was framed exactly.
    for (int round = 0; round < 2; ++round) {
      Received received = Ask(client, Get11("/", c.rangeLine));
      ASSERT_TRUE(received.complete) << EndName(received.end);
      Answer answer = ParseAnswer(received.bytes);
      EXPECT_EQ(answer.status, c.rangeLine.empty() ? 200 : 206);
      EXPECT_EQ(answer.head.Header("Transfer-Encoding"), "chunked");
      EXPECT_FALSE(answer.head.HasHeader("Content-Length"));
      ChunkedBody body = DecodeChunked(answer.body);
      ASSERT_EQ(body.state, ChunkedState::kComplete);
      // length is how much of the encoded body the decoder used, so being equal to the size means
      // that nothing follows the end of the last chunk and its trailer.
      EXPECT_EQ(body.length, answer.body.size());
      EXPECT_TRUE(SameBytes(body.data, PatternBytes(c.first, static_cast<std::size_t>(c.count))));
      EXPECT_EQ(body.trailer, c.trailer);
      // Every size line, the last chunk's "0" included, carries the extension.
      char firstLine[32];
      // Sizes are written in hexadecimal without padding: a first chunk of 300 bytes starts with
      // "12c", one of 1000 with "3e8", and the empty resource begins with its closing "0".
      std::snprintf(firstLine, sizeof firstLine, "%llx",
                    static_cast<unsigned long long>(c.count < c.chunkSize ? c.count : c.chunkSize));
      EXPECT_EQ(answer.body.compare(0, std::strlen(firstLine) + c.extension.size() + 2,
                                    std::string(firstLine) + c.extension + "\r\n"),
                0);
      if (!c.extension.empty()) {
        std::size_t found = 0;
        for (std::size_t at = answer.body.find(c.extension); at != std::string::npos;
             at = answer.body.find(c.extension, at + 1)) {
          ++found;
        }
        // The number of chunks is the body divided by the chunk size and rounded up, plus the
        // closing one: 100 bytes in chunks of 16 give (100 + 15) / 16 = 7, and so 8 extensions.
        EXPECT_EQ(static_cast<std::int64_t>(found), (c.count + c.chunkSize - 1) / c.chunkSize + 1);
      }
    }
    // A HEAD must bring no chunk at all, not even the closing one. It is asked last on the same
    // connection, so the two answers before it must have left nothing behind.
    Received head = Ask(client, "HEAD / HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(head.complete);
    EXPECT_EQ(ParseAnswer(head.bytes).body, "");
    EXPECT_EQ(server.Connections(), 1);
  }
}

TEST(SupportTestServer, IfRangeGetsThePartOnlyWhileTheValidatorStillHolds) {
  const std::string date1 = "Tue, 01 Dec 2026 10:00:00 GMT";
  const std::string date2 = "Wed, 02 Dec 2026 10:00:00 GMT";
  // Each case sends a plain GET and then asks for bytes 10 to 19 on the same connection. The part
  // comes with 206 when there is no If-Range or when it equals the current strong tag or date.
  // Another value, a weak tag, or a date with no Last-Modified to compare it with gives the whole
  // current version with 200.
  struct {
    const char* name;
    std::string etag;          // of the first version; the second is "\"v2\"", date2
    std::string lastModified;  // of the first version
    int changeAfter;           // requests served before the change (0: none)
    std::string ifRange;       // sent with the range on the second request (empty: none)
    int status;                // of the second request
    bool changedBytes;         // the second answer carries the new version
  } cases[] = {
      {"no If-Range", "\"v1\"", date1, 0, "", 206, false},
      {"the same strong tag", "\"v1\"", date1, 0, "\"v1\"", 206, false},
      {"another tag", "\"v1\"", date1, 0, "\"v0\"", 200, false},
      {"a weak tag never matches", "W/\"v1\"", "", 0, "W/\"v1\"", 200, false},
      {"the same date", "", date1, 0, date1, 206, false},
      {"another date", "", date1, 0, date2, 200, false},
      {"a date with no Last-Modified", "\"v1\"", "", 0, date1, 200, false},
      {"the tag of a changed resource", "\"v1\"", date1, 1, "\"v1\"", 200, true},
      {"the date of a changed resource", "\"v1\"", date1, 1, date1, 200, true},
      {"a range of a changed resource", "\"v1\"", date1, 1, "", 206, true},
  };
  auto first = std::make_shared<const Resource>(Resource::Pattern(100));
  // The versions differ in length, 100 against 120 bytes, and in content, so both the body and the
  // total in Content-Range tell which one was served.
  auto second = std::make_shared<const Resource>(Resource::FromBytes(PatternBytes(1000, 120)));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    ResourceOptions options;
    options.keepAlive = true;
    options.etag = c.etag;
    options.lastModified = c.lastModified;
    // With 1, the first request still gets the old version and the second the new one. With 0, the
    // version set in changed is never served.
    options.changeAfterRequests = c.changeAfter;
    options.changed = ResourceVersion{second, "\"v2\"", date2};
    server.ServeResource(first, options);
    LoopbackClient client(server.Port());

    Answer whole = ParseAnswer(Ask(client, Get11("/")).bytes);
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.head.Header("ETag"), c.etag);
    EXPECT_EQ(whole.head.Header("Last-Modified"), c.lastModified);
    EXPECT_TRUE(SameBytes(whole.body, PatternBytes(0, 100)));

    std::string lines = "Range: bytes=10-19\r\n";
    if (!c.ifRange.empty()) lines += "If-Range: " + c.ifRange + "\r\n";
    Answer part = ParseAnswer(Ask(client, Get11("/", lines)).bytes);
    EXPECT_EQ(part.status, c.status);
    // A range sent without If-Range is cut from whichever version is current, so after the change
    // it is bytes 10 to 19 of the new one, out of 120.
    const std::string current = c.changedBytes ? PatternBytes(1000, 120) : PatternBytes(0, 100);
    EXPECT_TRUE(SameBytes(part.body, c.status == 206 ? current.substr(10, 10) : current));
    EXPECT_EQ(part.head.Header("Content-Range"),
              c.status == 206 ? "bytes 10-19/" + std::to_string(current.size()) : "");
    EXPECT_EQ(part.head.Header("ETag"), c.changedBytes ? "\"v2\"" : c.etag);
    EXPECT_EQ(part.head.Header("Last-Modified"), c.changedBytes ? date2 : c.lastModified);
  }
}

// bytes is compared with the start of the answer only, because the head goes on with lines that
// vary, such as the "Connection: close" that an HTTP/1.0 request gets.
struct FaultCase {
  const char* name;
  ResourceFault fault;  // always on the second request
  std::string bytes;    // what the client receives for it
  Received::End end;    // how that connection ends (kError: the answer is whole)
};

// Requests on connections of their own (HTTP/1.0) and on one kept connection
// count alike: the fault fires on the server's second request either way.
TEST(SupportTestServer, FaultRowFiresOnItsRequestAlone) {
  const std::string body = PatternBytes(0, 100);
  const std::string head200 =
      "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nAccept-Ranges: bytes\r\nContent-Length: "
      "100\r\n";
  // A complete answer with a length of its own, so the client can read it by its framing after the
  // real answer.
  const std::string extra = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nearly";
  const FaultCase cases[] = {
      {"a status with headers", ResourceFault::Status(2, 503, "Retry-After: 1\r\n", "busy"),
       "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/octet-stream\r\nAccept-Ranges: "
       "bytes\r\nContent-Length: 4\r\nRetry-After: 1\r\n",
       Received::End::kError},
      {"a body cut by a close", ResourceFault::CutBody(2, 10), head200, Received::End::kClosed},
      {"a body cut by a reset", ResourceFault::CutBody(2, 10, BodyCut::kReset), head200, Received::End::kReset},
      {"a close after the head", ResourceFault::CloseAfterHead(2), head200, Received::End::kClosed},
      {"bytes nobody asked for", ResourceFault::ExtraBytes(2, extra), head200, Received::End::kError},
      {"a reset before the answer", ResourceFault::ResetBeforeAnswer(2), "", Received::End::kReset},
      {"silence", ResourceFault::Silent(2), "", Received::End::kTimedOut},
  };
  for (bool kept : {false, true}) {
    for (const FaultCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (kept ? " (kept connection)" : " (a connection each)"));
      TestServer server;
      ResourceOptions options;
      options.keepAlive = true;
      // The one fault is set for request 2, so requests 1 and 3 must get the normal answer.
      options.faults = {c.fault};
      server.ServeResource(std::make_shared<const Resource>(Resource::Pattern(100)), options);
      auto client = std::make_unique<LoopbackClient>(server.Port());
      const std::string request = kept ? Get11("/") : "GET / HTTP/1.0\r\n\r\n";
      // A reset waits for the bytes before it to be taken in; the client
      // waits longer than that.
      const int timeout = c.end == Received::End::kTimedOut ? 300 : kLongestDeliveryWaitMilliseconds + 5000;

      Received normal = Ask(*client, request);
      ASSERT_TRUE(normal.complete);
      EXPECT_TRUE(SameBytes(ParseAnswer(normal.bytes).body, body));
      if (!kept) client = std::make_unique<LoopbackClient>(server.Port());

      Received faulty = Ask(*client, request, timeout);
      const bool ends = c.end != Received::End::kError;
      if (!ends) {
        ASSERT_TRUE(faulty.complete);
        EXPECT_EQ(faulty.bytes.compare(0, c.bytes.size(), c.bytes), 0) << faulty.bytes;
        if (c.fault.kind == ResourceFault::Kind::kStatus) {
          EXPECT_EQ(ParseAnswer(faulty.bytes).body, "busy");
        }
        if (c.fault.kind == ResourceFault::Kind::kExtraBytes) {
          EXPECT_EQ(client->ReceiveAnswer(5000).bytes, extra);
        }
      } else {
        // Ask has stopped without a whole answer. ReceiveAll takes whatever is still to come and
        // tells how the connection ended, and the two pieces joined are all that the client was
        // sent.
        Received rest = client->ReceiveAll(timeout);
        std::string all = faulty.bytes + rest.bytes;
        EXPECT_FALSE(faulty.complete);
        EXPECT_EQ(rest.end, c.end) << EndName(rest.end);
        EXPECT_EQ(all.compare(0, c.bytes.size(), c.bytes), 0) << all;
        if (c.fault.kind == ResourceFault::Kind::kCutBody) {
          EXPECT_TRUE(SameBytes(ParseAnswer(all).body, body.substr(0, 10)));
        }
        if (c.fault.kind == ResourceFault::Kind::kCloseAfterHead) {
          EXPECT_EQ(ParseAnswer(all).body, "");
        }
      }
      // A connection that the fault ended cannot carry the third request, and an HTTP/1.0 request
      // needs a new one in any case. Where the kept connection survived it is used again, which
      // shows that the fault left its framing intact.
      if (!kept || ends) client = std::make_unique<LoopbackClient>(server.Port());

      Received after = Ask(*client, request);
      ASSERT_TRUE(after.complete);
      EXPECT_EQ(ParseAnswer(after.bytes).status, 200);
      EXPECT_TRUE(SameBytes(ParseAnswer(after.bytes).body, body));
      int numbered = 0;
      // Entries numbered 0 are passed over, so this ends as the number of the last counted
      // request: 3, for the normal, the faulty and the following one.
      for (const ServedRequest& served : server.RequestLog()) numbered = served.number != 0 ? served.number : numbered;
      EXPECT_EQ(numbered, 3);
    }
  }
}

TEST(SupportTestServer, FaultsEndAKeptConnectionWhereTold) {
  auto resource = std::make_shared<const Resource>(Resource::Pattern(1000));
  {
    SCOPED_TRACE("a status that closes");
    TestServer server;
    ResourceOptions options;
    options.keepAlive = true;
    ResourceFault fault = ResourceFault::Status(1, 500);
    // A status fault alone leaves a kept connection open. With close set, the answer says
    // "Connection: close" and the server ends the connection after it.
    fault.close = true;
    options.faults = {fault};
    server.ServeResource(resource, options);
    LoopbackClient client(server.Port());
    Received received = Ask(client, Get11("/"));
    ASSERT_TRUE(received.complete);
    EXPECT_EQ(ParseAnswer(received.bytes).status, 500);
    EXPECT_EQ(ParseAnswer(received.bytes).head.Header("Connection"), "close");
    EXPECT_EQ(client.ReceiveAll(5000).end, Received::End::kClosed);
  }
  // A cut counts the bytes of the encoded body, so it can fall inside a size line.
  for (BodyCut cut : {BodyCut::kClose, BodyCut::kReset}) {
    SCOPED_TRACE(cut == BodyCut::kClose ? "a chunked body cut by a close" : "a chunked body cut by a reset");
    TestServer server;
    ResourceOptions options;
    options.keepAlive = true;
    options.chunked = true;
    options.chunkSize = 100;
    // The first chunk takes 4 bytes for "64\r\n", 100 for its data and 2 for the line ending, 106
    // in all. The other 3 of the 109 are "64\r", so the cut falls inside the second size line,
    // just before its line feed.
    options.faults = {ResourceFault::CutBody(1, 109, cut)};
    server.ServeResource(resource, options);
    LoopbackClient client(server.Port());
    ASSERT_TRUE(client.Send(Get11("/")));
    // Before a reset the server may wait until its bytes are delivered, so the client has to wait
    // longer than that.
    Received received = client.ReceiveAll(kLongestDeliveryWaitMilliseconds + 5000);
    EXPECT_EQ(received.end, cut == BodyCut::kClose ? Received::End::kClosed : Received::End::kReset);
    const std::string body = ParseAnswer(received.bytes).body;
    EXPECT_TRUE(SameBytes(body, "64\r\n" + PatternBytes(0, 100) + "\r\n64\r"));
    // What arrived is well formed as far as it goes, so the decoder must report that the body is
    // unfinished.
    EXPECT_EQ(DecodeChunked(body).state, ChunkedState::kIncomplete);
  }
}

}  // namespace
}  // namespace ql::test
