// How the extended source reads what servers answer: the length a head
// declares or only seems to, interim answers before the final one, heads of
// real servers' size, the spelling of its own requests, and the options
// structure read no further than the host wrote it.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "api/kept_connection.h"
#include "support/temp_dir.h"

namespace ql::test {
namespace {

std::string PartialHead(const std::string& range, std::size_t bodyLength, const std::string& more = "") {
  return "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + range +
         "\r\nContent-Length: " + std::to_string(bodyLength) + "\r\n" + more + "\r\n";
}

// Everything a source without a length delivers, read in order to its end.
std::string ReadToTheEnd(const OpenedSource& source) {
  std::string got;
  char block[4096];
  for (int reads = 0; reads < 100; ++reads) {
    std::uint32_t count = 0;
    if (QL_ReadURL(source.get(), block, sizeof block, &count, 0) != 1) return got + "<failed>";
    if (count == 0) break;
    got.append(block, count);
  }
  return got;
}

// A length that is no plain number, or two that disagree, is no length: the
// body runs to the server's close, for a read in order and for a download.
TEST(Answers, ALengthThatIsNoLengthLeavesTheBodyToRunToItsClose) {
  const std::string body = PatternBytes(0, 1000);
  const struct {
    const char* fields;
    bool length;  // the source knows the length 1000
  } cases[] = {
      {"Content-Length: 1000", true},
      {"Content-Length:  01000 ", true},
      {"Content-Length: 1000\r\nContent-Length: 1000", true},
      {"Content-Length: -5", false},
      {"Content-Length: -1000", false},
      {"Content-Length: +1000", false},
      {"Content-Length: 1000abc", false},
      {"Content-Length: 9223372036854775808", false},
      {"Content-Length: 99999999999999999999999", false},
      {"Content-Length: 5\r\nContent-Length: 1000", false},
      {"Content-Length: 1000\r\nContent-Length: 5", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields);
    TestServer server;
    const std::string answer = std::string("HTTP/1.1 200 OK\r\n") + c.fields + "\r\n\r\n" + body;
    server.Expect(Script().Send(answer).Close());
    server.Expect(Script().Send(answer).Close());
    {
      OpenedExSource source(server.Url("/n"));
      ASSERT_TRUE(source) << QL_GetLastError(nullptr);
      EXPECT_EQ(c.length ? QL_CAP_LENGTH : 0, source.Capability());
      EXPECT_EQ(c.length ? 1000 : 0, source.Length());
      EXPECT_EQ(body, ReadToTheEnd(source));
    }
    TempDir dir;
    const std::string file = dir.File("n.bin");
    QL_OpenParams params = Params();
    EXPECT_EQ(1,
              QL_DownloadFileEx(&params, Wide(server.Url("/n")).data(), Wide(file).data(), nullptr, nullptr, nullptr));
    EXPECT_EQ(body, ReadFile(file));
  }
}

// A body whose two lengths disagree cannot tell where the next answer would
// begin, even where one of them is right; nor can one framed both by chunks
// and by a length (the chunks win, but which did the server mean?): its
// connection carries nothing more.
TEST(Answers, TwoLengthsThatDisagreeLeaveTheConnectionToNoFurtherRequest) {
  auto resource = std::make_shared<Resource>(Resource::Pattern(100000));
  struct {
    const char* name;
    std::string lengths;
    bool chunked;
    int connections;
  } cases[] = {
      {"Agreeing", "Content-Length: 65536\r\n", false, 1},
      {"Disagreeing", "Content-Length: 70000\r\nContent-Length: 65536\r\n", false, 2},
      {"ChunkedOnly", "Transfer-Encoding: chunked\r\n", true, 1},
      {"ChunkedAndALength", "Transfer-Encoding: chunked\r\nContent-Length: 65536\r\n", true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    const std::string head =
        "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-65535/100000\r\n" + c.lengths + "\r\n";
    Script answer = Script().Send(head);
    if (c.chunked) {
      answer.SendChunked(resource, 0, 65536);
    } else {
      answer.SendResource(resource, 0, 65536);
    }
    server.Expect(answer.ServeNextRequest());
    server.ServeResource(resource, KeptAlive());
    OpenedExSource source(server.Url("/d"));
    ASSERT_TRUE(source) << QL_GetLastError(nullptr);
    EXPECT_EQ(100000, source.Length());
    EXPECT_TRUE(Delivers(ReadAt(source, 90000, 1000), *resource, 90000, 1000));
    EXPECT_EQ(c.connections, server.Connections());
  }
}

// 1xx answers come before the final one and are passed over, each read as a
// head is; a 101 would switch the connection to what no request asked for.
TEST(Answers, InterimAnswersBeforeTheFinalOneArePassedOver) {
  const std::string final = PartialHead("0-9/10", 10) + "0123456789";
  auto continues = [](int count) {
    std::string heads;
    for (int i = 0; i < count; ++i) heads += "HTTP/1.1 100 Continue\r\n\r\n";
    return heads;
  };
  const struct {
    const char* name;
    std::string answer;
    bool opens;
    std::int32_t error;
  } cases[] = {
      {"Continue", continues(1) + final, true, 0},
      {"EarlyHints", "HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n" + final, true, 0},
      {"SeveralWithoutReasons", "HTTP/1.1 100\r\n\r\nHTTP/1.1 102\r\n\r\nHTTP/1.1 103\r\nLink: </b>\r\n\r\n" + final,
       true, 0},
      {"ThirtyTwo", continues(32) + final, true, 0},
      {"ThirtyThree", continues(33) + final, false, QL_ERR_HEAD_TOO_LONG},
      // Each head has the limit to itself.
      {"LongInterimAndLongFinal",
       "HTTP/1.1 103 Early Hints\r\nLink: <" + std::string(60000, 'a') + ">\r\n\r\n" +
           PartialHead("0-9/10", 10, "X-Pad: " + std::string(60000, 'b') + "\r\n") + "0123456789",
       true, 0},
      {"SwitchingProtocols", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\n\r\n" + final, false,
       QL_ERR_STATUS_UNKNOWN},
      {"InterimThenNoAnswer", continues(1) + "garbage\r\n\r\n", false, QL_ERR_STATUS_UNKNOWN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    server.Expect(Script().Send(c.answer).Close());
    OpenedExSource source(server.Url("/i"));
    EXPECT_EQ(c.opens, static_cast<bool>(source));
    EXPECT_EQ(c.error, QL_GetLastError(nullptr));
    if (!source) continue;
    EXPECT_EQ(10, source.Length());
    EXPECT_EQ(206, source.Status());
    EXPECT_EQ("0123456789", ReadAt(source, 0, 10).bytes);
  }
}

// The answer to a later request on a kept connection may begin with an
// interim answer too; the connection goes on serving after it.
TEST(Answers, AReadsAnswerPassesOverItsInterimAnswerOnAKeptConnection) {
  auto resource = std::make_shared<Resource>(Resource::Pattern(100000));
  TestServer server;
  server.Expect(Script()
                    .Send(PartialHead("0-0/100000", 1))
                    .SendResource(resource, 0, 1)
                    .ReadRequest()
                    .Send("HTTP/1.1 100 Continue\r\n\r\n" + PartialHead("90000-90999/100000", 1000))
                    .SendResource(resource, 90000, 1000)
                    .ServeNextRequest());
  server.ServeResource(resource, KeptAlive());
  QL_OpenOptions options = Options(QL_OPEN_NO_READ_AHEAD);
  OpenedExSource source(server.Url("/r"), &options);
  ASSERT_TRUE(source) << QL_GetLastError(nullptr);
  EXPECT_TRUE(Delivers(ReadAt(source, 90000, 1000), *resource, 90000, 1000));
  EXPECT_TRUE(Delivers(ReadAt(source, 50000, 100), *resource, 50000, 100));
  EXPECT_EQ(1, server.Connections());
}

// Heads of several KiB are common: an extended source takes them up to
// 64 KiB, the whole head and its blank line.
TEST(Answers, AnExtendedSourceTakesHeadsUpTo64KiB) {
  const std::string start =
      "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-9/10\r\nContent-Length: 10\r\nX-Pad: ";
  auto headOf = [&](std::size_t size) { return start + std::string(size - start.size() - 4, 'p') + "\r\n\r\n"; };
  const struct {
    std::size_t size;
    bool opens;
  } cases[] = {{10241, true}, {20000, true}, {65536, true}, {65537, false}, {100000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    TestServer server;
    server.Expect(Script().Send(headOf(c.size) + "0123456789").Close());
    OpenedExSource source(server.Url("/h"));
    EXPECT_EQ(c.opens, static_cast<bool>(source));
    EXPECT_EQ(c.opens ? 0 : QL_ERR_HEAD_TOO_LONG, QL_GetLastError(nullptr));
    if (source) {
      EXPECT_EQ("0123456789", ReadAt(source, 0, 10).bytes);
    }
  }
}

// Host, Range, If-Range and Connection as servers' logs and filters expect
// them, on the opening request and on a validated read alike.
TEST(Answers, ExtendedRequestsSpellTheirFieldsAsServersExpect) {
  auto resource = std::make_shared<Resource>(Resource::Pattern(100000));
  TestServer server;
  ResourceOptions options = KeptAlive();
  options.etag = "\"v1\"";
  server.ServeResource(resource, options);
  OpenedExSource source(server.Url("/s"), nullptr, "user-agent: Player/2");
  ASSERT_TRUE(source);
  EXPECT_TRUE(Delivers(ReadAt(source, 90000, 1000), *resource, 90000, 1000));
  const auto requests = server.Requests();
  ASSERT_EQ(2u, requests.size());
  const std::string host = server.HostAndPort();
  EXPECT_EQ("GET /s HTTP/1.1\r\nHost: " + host +
                "\r\nuser-agent: Player/2\r\nConnection: keep-alive\r\nRange: bytes=0-65535\r\n\r\n",
            requests[0]);
  EXPECT_EQ(0u, requests[1].find("GET /s HTTP/1.1\r\nHost: " + host + "\r\n")) << requests[1];
  EXPECT_NE(std::string::npos, requests[1].find("\r\nRange: bytes=90000-")) << requests[1];
  EXPECT_NE(std::string::npos, requests[1].find("\r\nIf-Range: \"v1\"\r\n")) << requests[1];
}

// Values whose first byte alone reads as a harmful value, and whose whole
// reads as a harmless one: a field that size covers only in part must take
// its default, never the bytes it covers.
TEST(Answers, OptionsAreReadOnlyWhereTheirSizeCoversWholeFields) {
  static const char kNeverRead[] = "never-read.pem";
  constexpr std::int32_t kTimeout = 0x00ffff01;    // one byte of it: 1 ms
  constexpr std::int32_t kRedirects = 0x00000101;  // one byte of it: 1, fewer than the two below
  const std::size_t timeoutEnd = offsetof(QL_OpenOptions, receiveTimeout) + sizeof(std::int32_t);
  for (std::uint32_t size = 0; size <= sizeof(QL_OpenOptions); ++size) {
    SCOPED_TRACE(size);
    TestServer server;
    server.Expect(Script().Send("HTTP/1.1 302 Found\r\nLocation: /b\r\nContent-Length: 0\r\n\r\n").Close());
    server.Expect(Script().Send("HTTP/1.1 302 Found\r\nLocation: /c\r\nContent-Length: 0\r\n\r\n").Close());
    server.ServeResource(std::make_shared<Resource>(Resource::Pattern(10)));
    QL_OpenOptions options;
    std::memset(&options, 0, sizeof options);
    options.size = size;
    options.connectTimeout = kTimeout;
    options.receiveTimeout = kTimeout;
    options.maxRedirects = kRedirects;
    options.retries = 1;
    options.readAheadLimit = 0x00100001;
    options.caFile = kNeverRead;
    // Read whole, it means no proxy; a part of it would be a wild pointer.
    options.proxy = "";
    OpenedExSource source(server.Url("/a"), &options);
    if (size < offsetof(QL_OpenOptions, flags) + sizeof options.flags) {
      EXPECT_FALSE(source);
      EXPECT_EQ(QL_ERR_NO_SOURCE, QL_GetLastError(nullptr));
      continue;
    }
    // Every size goes on to the next, so each partial field is reached.
    EXPECT_TRUE(source) << QL_GetLastError(nullptr);
    if (!source) continue;
    std::int32_t timeout = -1;
    ASSERT_EQ(1, QL_GetTimeout(source.get(), &timeout));
    EXPECT_EQ(size >= timeoutEnd ? kTimeout : 0, timeout);
    EXPECT_EQ(10, source.Length());
  }
}

}  // namespace
}  // namespace ql::test
