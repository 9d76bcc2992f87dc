// Opening a URL: the HEAD and the range probe on the wire, what their
// answers make of the source, and every way an open fails.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "api/host.h"
#include "support/test_server.h"

namespace ql::test {
namespace {

// Builds the whole HEAD byte for byte, so a test can compare it with what the server recorded. The
// extra text goes in before the host line and must bring its own line end; when it is empty, only
// the request line, the host line and the blank line remain.
std::string Head(const std::string& path, const TestServer& server, const std::string& extra = "") {
  return "HEAD " + path + " HTTP/1.0\r\n" + extra + "host:" + server.HostAndPort() + "\r\n\r\n";
}

// The probe asks for byte 0 alone, which is enough to learn whether the server honours ranges. Its
// RANGE line stands ahead of the extra headers. That line is 17 bytes with its line end and GET is
// one byte shorter than HEAD, so a probe is 16 bytes longer than the HEAD for the same path and
// headers.
std::string Probe(const std::string& path, const TestServer& server, const std::string& extra = "") {
  return "GET " + path + " HTTP/1.0\r\nRANGE:bytes=0-0\r\n" + extra + "host:" + server.HostAndPort() + "\r\n\r\n";
}

// Expected scripts are used up in order: the first answers the HEAD and the second the probe. The
// HEAD supplies the length and the 206 supplies seeking, even though this 206 carries no
// Content-Range.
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
  // Opening hands no bytes to the host, so there is no position yet and -1 is reported.
  EXPECT_EQ(-1, source.Position());
  EXPECT_EQ(0, source.LastError());
  // Comparing the full list also fixes the order, HEAD first, and fails if a third request is
  // made.
  EXPECT_EQ((std::vector<std::string>{Head("/a.mp3", server), Probe("/a.mp3", server)}), server.Requests());
  EXPECT_TRUE(server.WaitForIdle(5000)) << "both connections are closed after opening";
}

// One row of the table: the server's two answers and what the open must make of them. Capability
// and length are compared only when the open succeeds, so the failing rows just leave them 0.
struct OpenCase {
  const char* name;
  std::string headAnswer;
  std::string probeAnswer;  // empty: the probe must not be sent
  bool opens;
  std::int32_t capability;
  // Stays 0 when the HEAD gives no usable length, as in NoLengthButRanges.
  std::int64_t length;
  // The thread value after the open. A failed open can leave 0 here: a source with neither length
  // nor ranges is refused without a code.
  std::int32_t error;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.name; }

class HttpOpenOutcome : public testing::TestWithParam<OpenCase> {};

// Queues the HEAD's answer and, if the row has one, the probe's. A row without a probe answer
// expects the open to stop after the HEAD, which the request count at the end confirms.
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
  // The connections get time to finish before the requests are counted.
  server.WaitForIdle(5000);
  EXPECT_EQ(c.probeAnswer.empty() ? 1u : 2u, server.Requests().size());
}

// Shared answers for the table and the tests below. Here the HEAD gives a length of 1000, and the
// probe's answer decides whether seeking is added.
const std::string kOk1000 = "HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n";
const std::string kOkNoLength = "HTTP/1.0 200 OK\r\n\r\n";
const std::string kPartial = "HTTP/1.0 206 Partial Content\r\nContent-Length: 1\r\n\r\nx";
// A 200 to the probe means the range was ignored. Ten body bytes stand in for the announced 1000,
// because the open needs only the status to decide.
const std::string kWhole = "HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n0123456789";
// A 206 that says which range it carries. The argument is the raw header value, so a row can also
// pass a malformed one such as "bytes 0-0" without a total.
std::string PartialAt(const std::string& range) {
  return "HTTP/1.0 206 Partial Content\r\nContent-Range: " + range + "\r\nContent-Length: 1\r\n\r\nx";
}

// A source opens if it has a length, ranges or both. With "12abc" the length is dropped, so with
// kWhole nothing is left and the open fails with code 0, while "abc" with kPartial still opens as
// seekable. A 206 naming the wrong range costs only the seek capability, since the HEAD's length
// remains. A head cut off after its complete status line is still used; one cut inside that line
// is a 400. The last argument turns each row's name into the test name, so names must be unique
// and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpOpenOutcome,
    testing::Values(
        OpenCase{"RangesIgnored", kOk1000, kWhole, true, QL_CAP_LENGTH, 1000, 0},
        OpenCase{"NoLengthButRanges", kOkNoLength, kPartial, true, QL_CAP_SEEK, 0, 0},
        OpenCase{"NeitherLengthNorRanges", kOkNoLength, kWhole, false, 0, 0, 0},
        OpenCase{"EmptyLengthValue", "HTTP/1.0 200 OK\r\nContent-Length:  \r\n\r\n", kWhole, false, 0, 0, 0},
        OpenCase{"NotFound", "HTTP/1.0 404 Not Found\r\n\r\n", "", false, 0, 0, QL_ERR_HTTP_404},
        OpenCase{"RedirectNotFollowed", "HTTP/1.0 302 Found\r\nLocation: /b\r\n\r\n", "", false, 0, 0,
                 QL_ERR_STATUS_UNKNOWN},
        // 206 is an accepted status in the table, but never an answer to a HEAD.
        OpenCase{"PartialToHead", "HTTP/1.0 206 Partial\r\n\r\n", "", false, 0, 0, QL_ERR_STATUS_UNKNOWN},
        OpenCase{"NoStatusLine", "garbage\r\n\r\n", "", false, 0, 0, QL_ERR_HTTP_400},
        OpenCase{"ClosedInsideStatusLine", "HTTP/1.0 200", "", false, 0, 0, QL_ERR_HTTP_400},
        OpenCase{"ClosedAfterStatusLine", "HTTP/1.0 200 OK\r\nContent-Length: 7\r\n", kWhole, true, QL_CAP_LENGTH, 7,
                 0},
        OpenCase{"LinesEndedByLineFeedOnly", "HTTP/1.0 200 OK\nContent-Length: 9\n\n", kWhole, true, QL_CAP_LENGTH, 9,
                 0},
        // A length that is not a plain decimal is no length at all.
        OpenCase{"LengthInLetters", "HTTP/1.0 200 OK\r\nContent-Length: abc\r\n\r\n", kPartial, true, QL_CAP_SEEK, 0,
                 0},
        OpenCase{"LengthInHex", "HTTP/1.0 200 OK\r\nContent-Length: 0x3e8\r\n\r\n", kPartial, true, QL_CAP_SEEK, 0, 0},
        OpenCase{"LengthWithTrailingLetters", "HTTP/1.0 200 OK\r\nContent-Length: 12abc\r\n\r\n", kWhole, false, 0, 0,
                 0},
        OpenCase{"LengthWithBlanksAndZeros", "HTTP/1.0 200 OK\r\nContent-Length: \t0012 \r\n\r\n", kWhole, true,
                 QL_CAP_LENGTH, 12, 0},
        // The probe's 206 counts only when it covers byte 0 of the resource the HEAD described.
        OpenCase{"ProbeRangeAtZero", kOk1000, PartialAt("bytes 0-0/1000"), true, QL_CAP_LENGTH | QL_CAP_SEEK, 1000, 0},
        OpenCase{"ProbeRangeWithoutTotal", kOk1000, PartialAt("bytes 0-0/*"), true, QL_CAP_LENGTH | QL_CAP_SEEK, 1000,
                 0},
        OpenCase{"ProbeRangeElsewhere", kOk1000, PartialAt("bytes 5-5/1000"), true, QL_CAP_LENGTH, 1000, 0},
        OpenCase{"ProbeRangeOfAnotherLength", kOk1000, PartialAt("bytes 0-0/999"), true, QL_CAP_LENGTH, 1000, 0},
        OpenCase{"ProbeRangeUnreadable", kOk1000, PartialAt("bytes 0-0"), true, QL_CAP_LENGTH, 1000, 0},
        OpenCase{"ProbeRangeWithoutHeadLength", kOkNoLength, PartialAt("bytes 0-0/77"), true, QL_CAP_SEEK, 0, 0}),
    [](const testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

// The caller's headers come out with lower-case names, no blank after the colon and in
// alphabetical order. The caller's "Host: y" is replaced by the real address, which takes its
// sorted place between accept and user-agent. The probe's RANGE line stays ahead of them all.
TEST(HttpOpen, ExtraHeadersGoIntoBothRequestsAndTheHostHeaderIsTheLibrarys) {
  TestServer server;
  server.Expect(Script().Send(kOk1000).Close());
  server.Expect(Script().Send(kPartial).Close());
  OpenedSource source(server.Url("/x"), "User-Agent: x\r\nHost: y\r\nAccept: */*");
  ASSERT_TRUE(source);
  std::string extra = "accept:*/*\r\n";
  auto requests = server.Requests();
  // An assertion rather than an expectation, because the next lines index both entries.
  ASSERT_EQ(2u, requests.size());
  EXPECT_EQ("HEAD /x HTTP/1.0\r\naccept:*/*\r\nhost:" + server.HostAndPort() + "\r\nuser-agent:x\r\n\r\n", requests[0]);
  EXPECT_EQ(
      "GET /x HTTP/1.0\r\nRANGE:bytes=0-0\r\naccept:*/*\r\nhost:" + server.HostAndPort() + "\r\nuser-agent:x\r\n\r\n",
      requests[1]);
}

// A head is bounded: one byte past the limit fails the open rather than
// being cut there; a head that ends exactly at the limit still counts.
TEST(HttpOpen, AHeadLongerThanTheLimitFailsTheOpenWithItsOwnCode) {
  // The length comes before the long header, so a head that is accepted must still yield 5. This
  // start is 44 bytes: the first case adds 10192 letters and the 4 bytes of the closing line ends
  // to make exactly 10240, and the third adds one letter more.
  const std::string start = "HTTP/1.0 200 OK\r\nContent-Length: 5\r\nX-Long: ";
  struct {
    std::string head;
    bool opens;
    std::int32_t error;
  } cases[] = {
      {start + std::string(10240 - start.size() - 4, 'a') + "\r\n\r\n", true, 0},
      {start + std::string(10240 - start.size(), 'a'), true, 0},  // closed right at the limit
      {start + std::string(10241 - start.size() - 4, 'a') + "\r\n\r\n", false, QL_ERR_HEAD_TOO_LONG},
      {start + std::string(12000, 'a'), false, QL_ERR_HEAD_TOO_LONG},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head.size());
    TestServer server;
    server.Expect(Script().Send(c.head).Close());
    // The probe's answer offers no ranges, so an accepted head opens the source on its length
    // alone.
    server.Expect(Script().Send(kWhole).Close());
    OpenedSource source(server.Url("/long"));
    EXPECT_EQ(c.opens, static_cast<bool>(source));
    EXPECT_EQ(c.error, QL_GetLastError(nullptr));
    if (source) {
      EXPECT_EQ(5, source.Length());
    }
  }
}

// Each byte within the receive timeout of the one before is not enough: the
// whole head must arrive within one timeout of its first byte.
TEST(HttpOpen, AHeadDribbledOutPastOneTimeoutFailsTheOpen) {
  TestServer server;
  server.Expect(Script().SendSlowly("HTTP/1.0 200 OK\r\nContent-Length: 9\r\n\r\n", 200).Close());
  OpenedSource source(server.Url("/slow"));
  EXPECT_FALSE(source);
  // The Winsock timeout code, expected on every platform because the test does not branch on one.
  EXPECT_EQ(10060, QL_GetLastError(nullptr));
  // The open gives up after the HEAD, so no probe follows.
  EXPECT_EQ(1u, server.Requests().size());
}

TEST(HttpOpen, ARefusedConnectionReportsTheSocketError) {
  // Port 1 of loopback: nothing listens there, and unlike a port just
  // released no other test's server can take it meanwhile.
  OpenedSource source("http://127.0.0.1:1/x");
  EXPECT_FALSE(source);
  // Winsock's code for a refused connection, again the same on every platform.
  EXPECT_EQ(10061, QL_GetLastError(nullptr));
}

// Each URL must be rejected while it is parsed, before a socket is used. The ports cover zero,
// empty, letters, too large and negative. The server's own port plus 65536 would reach this very
// server if it were cut to 16 bits, and the connection count at the end would show it.
TEST(HttpOpen, UrlsThatDoNotParseFailWithoutTouchingTheThreadValue) {
  TestServer server;
  const std::string port = std::to_string(server.Port());
  // 83617 would reach port 18081 through its low 16 bits.
  const std::vector<std::string> urls = {"http://mediaserver/x",
                                         "ftp://127.0.0.1/x",
                                         "http://255.255.255.255/x",
                                         "",
                                         "http://127.0.0.1:0/x",
                                         "http://127.0.0.1:/x",
                                         "http://127.0.0.1:abc/x",
                                         "http://127.0.0.1:83617/x",
                                         "http://127.0.0.1:" + std::to_string(server.Port() + 65536) + "/x",
                                         "http://127.0.0.1:-" + port + "/x"};
  for (const std::string& url : urls) {
    SCOPED_TRACE(url);
    // Asking about an invalid handle plants a known code in the thread value. It must still be
    // there after the open, so even a reset to 0 would be noticed.
    QL_GetLastError(reinterpret_cast<QL_HANDLE>(1));
    OpenedSource source(url);
    EXPECT_FALSE(source);
    EXPECT_EQ(QL_ERR_INVALID_HANDLE, QL_GetLastError(nullptr));
  }
  EXPECT_EQ(0, server.Connections());
}

// The HEAD fits the request buffer exactly; the probe, 16 bytes longer, does
// not, and a source that cannot ask for a range cannot ask for a block either.
TEST(HttpOpen, AProbeTooLongForItsBufferFailsTheOpen) {
  TestServer server;
  server.Expect(Script().Send(kOk1000).Close());
  // The HEAD's size without the letters, counted in the form that is sent: lower-case name and no
  // blank after the colon. Filling up to 10239 makes the HEAD 10239 bytes and the probe 10255.
  const std::size_t fixed =
      std::string("HEAD /x HTTP/1.0\r\nx-big:\r\nhost:\r\n\r\n").size() + server.HostAndPort().size();
  std::string extra = "X-Big: " + std::string(10239 - fixed, 'b');
  OpenedSource source(server.Url("/x"), extra.c_str());
  EXPECT_FALSE(source);
  EXPECT_EQ(QL_ERR_REQUEST_TOO_LONG, QL_GetLastError(nullptr));
  server.WaitForIdle(5000);
  auto requests = server.Requests();
  ASSERT_EQ(1u, requests.size()) << "the probe is never sent";
  EXPECT_EQ(10239u, requests[0].size());
}

// The lengths count the whole URL, base included. 10240 is already refused, so the longest URL
// that passes this check is shorter than that.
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

// Here the HEAD itself is too long, so unlike the probe case above no connection is made at all.
TEST(HttpOpen, ARequestTooLongForItsBufferIsNeverSent) {
  TestServer server;
  std::string extra = "X-Big: " + std::string(10300, 'b');
  OpenedSource source(server.Url("/x"), extra.c_str());
  EXPECT_FALSE(source);
  EXPECT_EQ(QL_ERR_REQUEST_TOO_LONG, QL_GetLastError(nullptr));
  EXPECT_EQ(0, server.Connections());
}

// The second URL differs in the case of its scheme and path, yet yields the same handle. Two
// connections in total, the first open's HEAD and probe, show that the second open sent nothing.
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

  // Each open holds one reference. After the first close the handle still answers with both
  // capabilities; only the second close makes it invalid.
  QL_Close(first);
  std::int32_t capability = 0;
  EXPECT_EQ(1, QL_GetCapability(first, &capability));
  EXPECT_EQ(QL_CAP_LENGTH | QL_CAP_SEEK, capability);
  QL_Close(second);
  EXPECT_EQ(QL_ERR_INVALID_HANDLE, QL_GetCapability(first, &capability));
}

}  // namespace
}  // namespace ql::test
