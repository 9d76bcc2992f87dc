// Opening a URL: the HEAD and the range probe on the wire, what their
// answers make of the source, and every way an open fails.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "api/host.h"
#include "support/test_server.h"

namespace ql::test {
namespace {

std::string Head(const std::string& path, const TestServer& server, const std::string& extra = "") {
  return "HEAD " + path + " HTTP/1.0\r\n" + extra + "host:" + server.HostAndPort() + "\r\n\r\n";
}

std::string Probe(const std::string& path, const TestServer& server, const std::string& extra = "") {
  return "GET " + path + " HTTP/1.0\r\nRANGE:bytes=0-0\r\n" + extra + "host:" + server.HostAndPort() + "\r\n\r\n";
}

TEST(HttpOpen, LengthAndRangesGiveBothCapabilitiesWithExactRequests) {
  TestServer server;
  server.Expect(Script().Send("HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n").Close());
  server.Expect(Script().Send("HTTP/1.0 206 Partial Content\r\nContent-Length: 1\r\n\r\nx").Close());
  QL_GetLastError(reinterpret_cast<QL_HANDLE>(1));  // thread value -2 until the open succeeds
  OpenedSource source(server.Url("/a.mp3"));
  ASSERT_TRUE(source);
  EXPECT_EQ(0, QL_GetLastError(nullptr));
  EXPECT_EQ(QL_CAP_LENGTH | QL_CAP_SEEK, source.Capability());
  EXPECT_EQ(1000, source.Length());
  EXPECT_EQ(-1, source.Position());
  EXPECT_EQ(0, source.LastError());
  EXPECT_EQ((std::vector<std::string>{Head("/a.mp3", server), Probe("/a.mp3", server)}), server.Requests());
  EXPECT_TRUE(server.WaitForIdle(5000)) << "both connections are closed after opening";
}

struct OpenCase {
  const char* name;
  std::string headAnswer;
  std::string probeAnswer;  // empty: the probe must not be sent
  bool opens;
  std::int32_t capability;
  std::int64_t length;
  std::int32_t error;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.name; }

class HttpOpenOutcome : public testing::TestWithParam<OpenCase> {};

TEST_P(HttpOpenOutcome, AnswersDecideCapabilityLengthAndError) {
  const OpenCase& c = GetParam();
  TestServer server;
  server.Expect(Script().Send(c.headAnswer).Close());
  if (!c.probeAnswer.empty()) server.Expect(Script().Send(c.probeAnswer).Close());
  OpenedSource source(server.Url("/r"));
  EXPECT_EQ(c.opens, static_cast<bool>(source));
  EXPECT_EQ(c.error, QL_GetLastError(nullptr));
  if (source) {
    EXPECT_EQ(c.capability, source.Capability());
    EXPECT_EQ(c.length, source.Length());
  }
  server.WaitForIdle(5000);
  EXPECT_EQ(c.probeAnswer.empty() ? 1u : 2u, server.Requests().size());
}

const std::string kOk1000 = "HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n";
const std::string kOkNoLength = "HTTP/1.0 200 OK\r\n\r\n";
const std::string kPartial = "HTTP/1.0 206 Partial Content\r\nContent-Length: 1\r\n\r\nx";
const std::string kWhole = "HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n0123456789";

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpOpenOutcome,
    testing::Values(OpenCase{"RangesIgnored", kOk1000, kWhole, true, QL_CAP_LENGTH, 1000, 0},
                    OpenCase{"NoLengthButRanges", kOkNoLength, kPartial, true, QL_CAP_SEEK, 0, 0},
                    OpenCase{"NeitherLengthNorRanges", kOkNoLength, kWhole, false, 0, 0, 0},
                    OpenCase{"EmptyLengthValue", "HTTP/1.0 200 OK\r\nContent-Length:  \r\n\r\n", kWhole, false, 0, 0, 0},
                    OpenCase{"NotFound", "HTTP/1.0 404 Not Found\r\n\r\n", "", false, 0, 0, QL_ERR_HTTP_404},
                    OpenCase{"RedirectNotFollowed", "HTTP/1.0 302 Found\r\nLocation: /b\r\n\r\n", "", false, 0, 0,
                             QL_ERR_STATUS_UNKNOWN},
                    OpenCase{"PartialToHead", "HTTP/1.0 206 Partial\r\n\r\n", "", false, 0, 0, 0},
                    OpenCase{"NoStatusLine", "garbage\r\n\r\n", "", false, 0, 0, QL_ERR_HTTP_400},
                    OpenCase{"ClosedInsideStatusLine", "HTTP/1.0 200", "", false, 0, 0, QL_ERR_HTTP_400},
                    OpenCase{"ClosedAfterStatusLine", "HTTP/1.0 200 OK\r\nContent-Length: 7\r\n", kWhole, true,
                             QL_CAP_LENGTH, 7, 0},
                    OpenCase{"LinesEndedByLineFeedOnly", "HTTP/1.0 200 OK\nContent-Length: 9\n\n", kWhole, true,
                             QL_CAP_LENGTH, 9, 0}),
    [](const testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

TEST(HttpOpen, ExtraHeadersGoIntoBothRequestsAndTheHostHeaderIsTheLibrarys) {
  TestServer server;
  server.Expect(Script().Send(kOk1000).Close());
  server.Expect(Script().Send(kPartial).Close());
  OpenedSource source(server.Url("/x"), "User-Agent: x\r\nHost: y\r\nAccept: */*");
  ASSERT_TRUE(source);
  std::string extra = "accept:*/*\r\n";
  auto requests = server.Requests();
  ASSERT_EQ(2u, requests.size());
  EXPECT_EQ("HEAD /x HTTP/1.0\r\naccept:*/*\r\nhost:" + server.HostAndPort() + "\r\nuser-agent:x\r\n\r\n", requests[0]);
  EXPECT_EQ("GET /x HTTP/1.0\r\nRANGE:bytes=0-0\r\naccept:*/*\r\nhost:" + server.HostAndPort() +
                "\r\nuser-agent:x\r\n\r\n",
            requests[1]);
}

TEST(HttpOpen, AHeadLongerThanTheLimitIsParsedFromItsFirstBytes) {
  TestServer server;
  std::string head = "HTTP/1.0 200 OK\r\nContent-Length: 5\r\nX-Long: " + std::string(12000, 'a');
  server.Expect(Script().Send(head).Silent());
  server.Expect(Script().Send(kWhole).Close());
  OpenedSource source(server.Url("/long"));
  ASSERT_TRUE(source);
  EXPECT_EQ(QL_CAP_LENGTH, source.Capability());
  EXPECT_EQ(5, source.Length());
}

TEST(HttpOpen, ASilentServerTimesOutWithTheDefaultTimeout) {
  TestServer server;
  server.Expect(Script().Silent());
  OpenedSource source(server.Url("/quiet"));
  EXPECT_FALSE(source);
  EXPECT_EQ(10060, QL_GetLastError(nullptr));
}

TEST(HttpOpen, ARefusedConnectionReportsTheSocketError) {
  int port;
  {
    TestServer gone;
    port = gone.Port();
  }
  OpenedSource source("http://127.0.0.1:" + std::to_string(port) + "/x");
  EXPECT_FALSE(source);
  EXPECT_EQ(10061, QL_GetLastError(nullptr));
}

TEST(HttpOpen, UrlsThatDoNotParseFailWithoutTouchingTheThreadValue) {
  for (const char* url : {"http://mediaserver/x", "ftp://127.0.0.1/x", "http://255.255.255.255/x", ""}) {
    SCOPED_TRACE(url);
    QL_GetLastError(reinterpret_cast<QL_HANDLE>(1));
    OpenedSource source(url);
    EXPECT_FALSE(source);
    EXPECT_EQ(QL_ERR_INVALID_HANDLE, QL_GetLastError(nullptr));
  }
}

TEST(HttpOpen, UrlsTooLongForTheBuffersAreRefusedWithTheirOwnCode) {
  TestServer server;
  std::string base = server.Url("/");
  for (std::size_t length : {10240u, 10241u, 20000u}) {
    SCOPED_TRACE(length);
    OpenedSource source(base + std::string(length - base.size(), 'a'));
    EXPECT_FALSE(source);
    EXPECT_EQ(QL_ERR_URL_TOO_LONG, QL_GetLastError(nullptr));
  }
  EXPECT_EQ(0, server.Connections());
}

TEST(HttpOpen, ARequestTooLongForItsBufferIsNeverSent) {
  TestServer server;
  std::string extra = "X-Big: " + std::string(10300, 'b');
  OpenedSource source(server.Url("/x"), extra.c_str());
  EXPECT_FALSE(source);
  EXPECT_EQ(QL_ERR_REQUEST_TOO_LONG, QL_GetLastError(nullptr));
  EXPECT_EQ(0, server.Connections());
}

TEST(HttpOpen, SourcesAreSharedByUrlWithoutRegardToCase) {
  TestServer server;
  server.ServeResource(std::string(100, 'z'));
  QL_OpenParams params = Params();
  QL_HANDLE first = QL_Open(Wide(server.Url("/Song.mp3")).data(), &params);
  ASSERT_NE(nullptr, first);
  QL_OpenParams other{0, 1, 0, "X-Ignored: 1"};  // not read: the source is already open
  QL_HANDLE second = QL_Open(Wide("HTTP://127.0.0.1:" + std::to_string(server.Port()) + "/song.MP3").data(), &other);
  EXPECT_EQ(first, second);
  EXPECT_EQ(2, server.Connections());

  QL_Close(first);
  std::int32_t capability = 0;
  EXPECT_EQ(1, QL_GetCapability(first, &capability));
  EXPECT_EQ(QL_CAP_LENGTH | QL_CAP_SEEK, capability);
  QL_Close(second);
  EXPECT_EQ(QL_ERR_INVALID_HANDLE, QL_GetCapability(first, &capability));
}

}  // namespace
}  // namespace ql::test
