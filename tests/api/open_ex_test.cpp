// The extended open: one GET whose answer gives length, ranges and the first
// bytes, URLs of every form, redirects, and the options that turn defaults off.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "api/ex_host.h"
#include "support/test_server.h"
#include "support/unanswered_listener.h"

namespace ql::test {
namespace {

// An extended request as servers' logs show it: Host first, then the host's
// extra lines, then the library's own fields.
std::string Get(const std::string& target, const std::string& host, const std::string& range = "0-65535",
                const std::string& extra = "") {
  return "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n" + extra +
         "Connection: keep-alive\r\nRange: bytes=" + range + "\r\n\r\n";
}

TEST(OpenEx, TheVersionIsTheHeadersAndTheOptionsAreChecked) {
  EXPECT_STREQ(QUILLON_VERSION_STRING, QL_GetVersion());
  TestServer server;
  QL_OpenParams params = Params();
  auto url = Wide(server.Url("/r"));
  for (std::uint32_t size : {0u, 4u, 7u}) {
    SCOPED_TRACE(size);
    QL_OpenOptions options = Options();
    options.size = size;
    EXPECT_EQ(nullptr, QL_OpenEx(url.data(), &params, &options));
    EXPECT_EQ(QL_ERR_NO_SOURCE, QL_GetLastError(nullptr));
  }
  QL_OpenParams otherType{0, 1, 0, nullptr};
  EXPECT_EQ(nullptr, QL_OpenEx(url.data(), &otherType, nullptr));
  EXPECT_EQ(QL_ERR_NO_SOURCE, QL_GetLastError(nullptr));
  EXPECT_EQ(nullptr, QL_OpenEx(nullptr, &params, nullptr));
  EXPECT_EQ(nullptr, QL_OpenEx(url.data(), nullptr, nullptr));
  EXPECT_EQ(0u, server.Requests().size()) << "nothing is sent for a refused call";
}

TEST(OpenEx, OneRangedGetOpensAndItsBodyServesTheFirstReads) {
  TestServer server;
  auto resource = std::make_shared<Resource>(Resource::Pattern(100000));
  server.ServeResource(resource);
  OpenedExSource source(server.Url("/a.bin"));
  ASSERT_TRUE(source);
  EXPECT_EQ(QL_CAP_LENGTH | QL_CAP_SEEK, source.Capability());
  EXPECT_EQ(100000, source.Length());
  char block[1000];
  std::uint32_t count = 0;
  ASSERT_EQ(1, QL_ReadURL(source.get(), block, sizeof block, &count, 0));
  EXPECT_EQ(resource->Bytes(0, 1000), std::string(block, count));
  ASSERT_EQ(1, QL_ReadURLEx(source.get(), 60000, block, sizeof block, &count, 0));
  EXPECT_EQ(resource->Bytes(60000, 1000), std::string(block, count));
  EXPECT_EQ((std::vector<std::string>{Get("/a.bin", server.HostAndPort())}), server.Requests());
  // A block that straddles the kept bytes takes the rest with one request.
  ASSERT_EQ(1, QL_ReadURLEx(source.get(), 65000, block, sizeof block, &count, 0));
  EXPECT_EQ(resource->Bytes(65000, 1000), std::string(block, count));
  ASSERT_EQ(2u, server.Requests().size());
  EXPECT_EQ(Get("/a.bin", server.HostAndPort(), "65536-65999"), server.Requests()[1]);
  EXPECT_EQ(2, source.Counter(QL_INFO_REQUESTS));
  EXPECT_EQ(2, source.Counter(QL_INFO_CONNECTIONS));
  EXPECT_EQ(65536 + 464, source.Counter(QL_INFO_BYTES));
  EXPECT_EQ(206, source.Status());
}

struct AnswerCase {
  const char* name;
  std::string answer;
  bool opens;
  std::int32_t capability;
  std::int64_t length;
  std::int32_t error;
};

void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

class OpenExAnswer : public testing::TestWithParam<AnswerCase> {};

std::string Partial(const std::string& range, const std::string& body) {
  return "HTTP/1.0 206 Partial Content\r\nContent-Range: " + range +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST_P(OpenExAnswer, TheOpeningGetsAnswerDecidesCapabilityLengthAndError) {
  const AnswerCase& c = GetParam();
  TestServer server;
  server.Expect(Script().Send(c.answer).Close());
  QL_GetLastError(reinterpret_cast<QL_HANDLE>(1));
  OpenedExSource source(server.Url("/r"));
  EXPECT_EQ(c.opens, static_cast<bool>(source));
  EXPECT_EQ(c.error, QL_GetLastError(nullptr));
  if (source) {
    EXPECT_EQ(c.capability, source.Capability());
    EXPECT_EQ(c.length, source.Length());
  }
  EXPECT_EQ(1u, server.Requests().size()) << "one request opens";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenExAnswer,
    testing::Values(
        AnswerCase{"PartialToTheResourcesEnd", Partial("bytes 0-9/10", "0123456789"), true, QL_CAP_LENGTH | QL_CAP_SEEK,
                   10, 0},
        AnswerCase{"PartialEndingEarlyElsewhere", Partial("bytes 0-9/100", "0123456789"), false, 0, 0,
                   QL_ERR_CANNOT_SEEK},
        AnswerCase{"PartialStartingElsewhere", Partial("bytes 5-14/100", "0123456789"), false, 0, 0,
                   QL_ERR_CANNOT_SEEK},
        AnswerCase{"PartialBeyondTheAskedEnd", Partial("bytes 0-70000/100000", "x"), false, 0, 0, QL_ERR_CANNOT_SEEK},
        AnswerCase{"PartialUnreadableRange", Partial("bytes 0-9", "0123456789"), false, 0, 0, QL_ERR_CANNOT_SEEK},
        AnswerCase{"PartialWithoutTotal", Partial("bytes 0-9/*", "0123456789"), true, QL_CAP_SEEK, 0, 0},
        AnswerCase{"PartialWithoutRange", "HTTP/1.0 206 Partial\r\nContent-Length: 2\r\n\r\nab", true, QL_CAP_SEEK, 0,
                   0},
        AnswerCase{"WholeWithLength", "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n0123456789", true, QL_CAP_LENGTH,
                   10, 0},
        AnswerCase{"WholeWithoutLength", "HTTP/1.0 200 OK\r\n\r\n0123456789", true, 0, 0, 0},
        AnswerCase{"NothingAtByteZero", "HTTP/1.0 416 Range Not Satisfiable\r\nContent-Range: bytes */0\r\n\r\n", true,
                   QL_CAP_LENGTH | QL_CAP_SEEK, 0, 0},
        // A 416 that names a total gives it; one that names none, nothing at all.
        AnswerCase{"UnsatisfiedWithATotal", "HTTP/1.0 416 Range Not Satisfiable\r\nContent-Range: bytes */1000\r\n\r\n",
                   true, QL_CAP_LENGTH | QL_CAP_SEEK, 1000, 0},
        AnswerCase{"UnsatisfiedWithoutContentRange", "HTTP/1.0 416 Range Not Satisfiable\r\n\r\n", true,
                   QL_CAP_LENGTH | QL_CAP_SEEK, 0, 0},
        AnswerCase{"UnsatisfiedWithAnUnreadableTotal",
                   "HTTP/1.0 416 Range Not Satisfiable\r\nContent-Range: bytes */-7\r\n\r\n", true,
                   QL_CAP_LENGTH | QL_CAP_SEEK, 0, 0},
        AnswerCase{"NotFound", "HTTP/1.0 404 Not Found\r\n\r\n", false, 0, 0, QL_ERR_HTTP_404},
        AnswerCase{"StatusNotInTheTable", "HTTP/1.0 403 Forbidden\r\n\r\n", false, 0, 0, QL_ERR_STATUS_UNKNOWN},
        // The status is the first line's, read strictly: a head that is no
        // answer is not taken for a 400 the server never sent, nor for a
        // status a later line seems to give.
        AnswerCase{"NoStatusLine", "garbage\r\n\r\n", false, 0, 0, QL_ERR_STATUS_UNKNOWN},
        AnswerCase{"NotAnHttpStatusLine", "ICY 200 OK\r\nContent-Length: 2\r\n\r\nab", false, 0, 0,
                   QL_ERR_STATUS_UNKNOWN},
        AnswerCase{"ALaterLineLooksLikeAStatusLine",
                   "HTTP/1.1 404 Not Found\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nab", false, 0, 0,
                   QL_ERR_HTTP_404},
        AnswerCase{"StatusLineWithoutReason", "HTTP/1.1 200\r\nContent-Length: 2\r\n\r\nab", true, QL_CAP_LENGTH, 2,
                   0}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

TEST(OpenEx, WithoutReadAheadTheOpeningGetAsksForByteZeroOnly) {
  TestServer server;
  auto resource = std::make_shared<Resource>(Resource::Pattern(5000));
  server.ServeResource(resource);
  QL_OpenOptions options = Options(QL_OPEN_NO_READ_AHEAD);
  OpenedExSource source(server.Url("/n"), &options);
  ASSERT_TRUE(source);
  EXPECT_EQ(5000, source.Length());
  char block[10];
  std::uint32_t count = 0;
  ASSERT_EQ(1, QL_ReadURL(source.get(), block, sizeof block, &count, 0));
  EXPECT_EQ(resource->Bytes(0, 10), std::string(block, count));
  auto requests = server.Requests();
  ASSERT_EQ(2u, requests.size());
  EXPECT_EQ(Get("/n", server.HostAndPort(), "0-0"), requests[0]);
  EXPECT_EQ(Get("/n", server.HostAndPort(), "1-9"), requests[1]) << "the kept byte is not asked for again";
}

// A server with neither a length nor ranges still gives a source: read in
// order from the one connection, a short read at the end, then nothing.
TEST(OpenEx, ASourceWithNeitherCapabilityIsReadInOrderToTheEndOfItsBody) {
  TestServer server;
  auto resource = std::make_shared<Resource>(Resource::Pattern(150000));
  ResourceOptions plain;
  plain.ranges = false;
  plain.contentLength = false;
  server.ServeResource(resource, plain);
  OpenedExSource source(server.Url("/s"));
  ASSERT_TRUE(source);
  EXPECT_EQ(0, source.Capability());
  std::vector<char> block(65536);
  std::string got;
  std::uint32_t count = 0;
  for (int read = 0; read < 2; ++read) {
    ASSERT_EQ(1, QL_ReadURL(source.get(), block.data(), 65536, &count, 0));
    EXPECT_EQ(65536u, count);
    got.append(block.data(), count);
  }
  // A host reading in order may name the position it has reached.
  ASSERT_EQ(1, QL_ReadURLEx(source.get(), 131072, block.data(), 65536, &count, 0));
  EXPECT_EQ(150000u - 131072u, count) << "the read that meets the end is short";
  got.append(block.data(), count);
  ASSERT_EQ(1, QL_ReadURLEx(source.get(), 150000, block.data(), 65536, &count, 0));
  EXPECT_EQ(0u, count);
  EXPECT_EQ(resource->Bytes(0, 150000), got);
  EXPECT_EQ(1u, server.Requests().size());
  EXPECT_EQ(QL_ERR_POSITION, (QL_SetPosition(source.get(), 10), source.LastError()));
}

// A chunked body has no length either; the host gets its data bytes only,
// and a body cut before its last chunk is an error, not an end.
TEST(OpenEx, AChunkedBodyIsDecodedAsItIsReadInOrder) {
  const std::string head = "HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  struct {
    const char* name;
    std::string body;
    std::vector<std::string> reads;  // what each read of 8 bytes delivers
    std::int32_t error;              // of the read after them; 0: it delivers nothing
  } cases[] = {
      {"Whole", "5\r\nhello\r\n6;x=y\r\n world\r\n0\r\n\r\n", {"hello wo", "rld"}, 0},
      {"WithATrailer", "3\r\nabc\r\n0\r\nX-Sum: 1\r\n\r\n", {"abc"}, 0},
      {"CutInsideAChunk", "5\r\nhello\r\n6\r\n wo", {"hello wo"}, QL_ERR_BODY_ENDED},
      {"Malformed", "5\r\nhello\r\nzz\r\n", {}, QL_ERR_BODY_ENDED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    server.Expect(Script().Send(head + c.body).Close());
    OpenedExSource source(server.Url("/c"));
    ASSERT_TRUE(source);
    EXPECT_EQ(0, source.Capability());
    char block[8];
    std::uint32_t count = 0;
    for (const std::string& expected : c.reads) {
      ASSERT_EQ(1, QL_ReadURL(source.get(), block, sizeof block, &count, 0));
      EXPECT_EQ(expected, std::string(block, count));
    }
    if (c.error == 0) {
      ASSERT_EQ(1, QL_ReadURL(source.get(), block, sizeof block, &count, 0));
      EXPECT_EQ(0u, count);
    } else {
      EXPECT_EQ(0, QL_ReadURL(source.get(), block, sizeof block, &count, 0));
      EXPECT_EQ(c.error, source.LastError());
    }
  }
}

TEST(OpenEx, HeadFirstSendsExactlyTheRequestsOfTheClassicOpen) {
  TestServer server;
  server.ServeResource(std::make_shared<Resource>(Resource::Pattern(1000)));
  QL_OpenOptions options = Options(QL_OPEN_HEAD_FIRST);
  OpenedExSource source(server.Url("/h"), &options);
  ASSERT_TRUE(source);
  EXPECT_EQ(QL_CAP_LENGTH | QL_CAP_SEEK, source.Capability());
  EXPECT_EQ(1000, source.Length());
  const std::string host = server.HostAndPort();
  EXPECT_EQ((std::vector<std::string>{"HEAD /h HTTP/1.1\r\nHost: " + host + "\r\nConnection: keep-alive\r\n\r\n",
                                      Get("/h", host, "0-0")}),
            server.Requests());
}

TEST(OpenEx, AGetRefusedAsAMethodFallsBackToHeadAndTheProbe) {
  for (int status : {405, 501}) {
    SCOPED_TRACE(status);
    TestServer server;
    server.Expect(Script::Respond(status, ""));
    server.ServeResource(std::make_shared<Resource>(Resource::Pattern(1000)));
    OpenedExSource source(server.Url("/m"));
    ASSERT_TRUE(source);
    EXPECT_EQ(QL_CAP_LENGTH | QL_CAP_SEEK, source.Capability());
    auto requests = server.Requests();
    ASSERT_EQ(3u, requests.size());
    EXPECT_EQ(0u, requests[1].rfind("HEAD /m ", 0));
    EXPECT_EQ(Get("/m", server.HostAndPort(), "0-0"), requests[2]);
  }
}

// The default open never asks HEAD, so a server whose HEAD answers are
// wrong gives the right length.
TEST(OpenEx, TheDefaultOpenIgnoresAHeadThatLies) {
  TestServer server;
  auto resource = std::make_shared<Resource>(Resource::Pattern(3000));
  auto honest = MakeResourceHandler(resource, ResourceOptions());
  server.SetHandler([honest](const std::string& request, int connection) {
    if (request.rfind("HEAD", 0) == 0) return Script().Send("HTTP/1.0 200 OK\r\nContent-Length: 7\r\n\r\n");
    return honest(request, connection);
  });
  OpenedExSource source(server.Url("/l"));
  ASSERT_TRUE(source);
  EXPECT_EQ(3000, source.Length());
  char block[3000];
  std::uint32_t count = 0;
  ASSERT_EQ(1, QL_ReadURL(source.get(), block, sizeof block, &count, 0));
  EXPECT_EQ(resource->Bytes(0, 3000), std::string(block, count));
  EXPECT_EQ(1u, server.Requests().size());
}

TEST(OpenEx, EveryCallMakesASourceOfItsOwnThatQLOpenNeverFinds) {
  TestServer server;
  server.ServeResource(std::make_shared<Resource>(Resource::Pattern(100)));
  OpenedExSource first(server.Url("/same"));
  OpenedExSource second(server.Url("/same"));
  OpenedSource classic(server.Url("/same"));
  ASSERT_TRUE(first && second && classic);
  EXPECT_NE(first.get(), second.get());
  EXPECT_NE(first.get(), classic.get());
  EXPECT_NE(second.get(), classic.get());
  // Closing one leaves the others working.
  QL_Close(first.get());
  std::int64_t length = 0;
  EXPECT_EQ(QL_ERR_INVALID_HANDLE, QL_GetContentLength(first.get(), &length));
  EXPECT_EQ(100, second.Length());
}

TEST(OpenEx, AConnectionThatIsNeverAnsweredTimesOutAfterTheConnectTimeout) {
  UnansweredListener silent("127.0.0.2", 0);
  ASSERT_TRUE(silent.Ready());
  QL_OpenOptions options = Options();
  options.connectTimeout = 300;
  auto started = std::chrono::steady_clock::now();
  OpenedExSource source("http://127.0.0.2:" + std::to_string(silent.Port()) + "/t", &options);
  EXPECT_FALSE(source);
  EXPECT_EQ(10060, QL_GetLastError(nullptr));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

}  // namespace
}  // namespace ql::test
