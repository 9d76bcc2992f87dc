// Reading and seeking: the requests each read makes, what it delivers, when
// it stays on the open connection, and how it fails.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>

#include "api/host.h"
#include "support/test_server.h"

namespace ql::test {
namespace {

// The last valid byte offset is therefore 999, which is where the ranges expected below end.
constexpr std::int64_t kLength = 1000;

// A seekable (or, without ranges, sequential-only) resource of 1000 pattern
// bytes, opened.
struct Fixture {
  // Kept here as well as handed to the server, so expected bytes come from the same pattern that
  // is served.
  std::shared_ptr<const Resource> resource = std::make_shared<Resource>(Resource::Pattern(kLength));
  TestServer server;
  // Declared after the server and so destroyed before it: the source goes away while its server
  // still exists.
  std::unique_ptr<OpenedSource> source;

  // Opening uses the first two requests, the HEAD and the probe. The constructor does not check
  // that the open succeeded; tests that want to stop early assert on the source themselves.
  explicit Fixture(ResourceOptions options = ResourceOptions()) {
    server.ServeResource(resource, options);
    source = std::make_unique<OpenedSource>(server.Url("/r"));
  }
  QL_HANDLE h() const { return source->get(); }
  std::string Bytes(std::int64_t offset, std::size_t length) const { return resource->Bytes(offset, length); }
  // The exact bytes of a read's request. The range is passed as a complete header line with its
  // line end, or empty for a read that asks for the whole resource.
  std::string Get(const std::string& range) const {
    return "GET /r HTTP/1.0\r\n" + range + "host:" + server.HostAndPort() + "\r\n\r\n";
  }
  // Leaves out the HEAD and the probe, so only what the reads sent is compared. It needs at least
  // those two requests to have been recorded, or the range would start past the end.
  std::vector<std::string> ReadRequests() const {
    auto all = server.Requests();
    return std::vector<std::string>(all.begin() + 2, all.end());
  }
};

// With ranges off the probe gets no 206, so the source has a length but cannot seek.
ResourceOptions NoRanges() {
  ResourceOptions options;
  options.ranges = false;
  return options;
}

// Reads one block and returns just the bytes counted. A nonzero toEnd streams the rest of the
// resource over one request, while 0 asks for this block alone. A failure gives a marker text
// instead of bytes, so comparing with expected data fails visibly; the raw return value is
// available through the pointer.
std::string Read(QL_HANDLE h, std::uint32_t length, int toEnd, std::int32_t* result = nullptr) {
  std::string buffer(length, '\0');
  std::uint32_t count = 0;
  std::int32_t r = QL_ReadURL(h, &buffer[0], length, &count, toEnd);
  if (result) *result = r;
  buffer.resize(count);
  return r == 1 ? buffer : "<failed>";
}

// Ranges are inclusive, so 100 bytes from 0 are asked for as 0-99 and the next 100 as 100-199.
// Each exact block makes its own request.
TEST(HttpRead, AnExactBlockAsksForItsRangeAndMovesThePosition) {
  Fixture f;
  ASSERT_TRUE(*f.source);
  EXPECT_EQ(f.Bytes(0, 100), Read(f.h(), 100, 0));
  EXPECT_EQ(100, f.source->Position());
  EXPECT_EQ(f.Bytes(100, 100), Read(f.h(), 100, 0));
  EXPECT_EQ((std::vector<std::string>{f.Get("RANGE:bytes=0-99\r\n"), f.Get("RANGE:bytes=100-199\r\n")}),
            f.ReadRequests());
}

// The first streaming read starts at 0 and sends no range. The third read asks for an exact block,
// but the open stream already stands at 200, so it too is served from there. Only the seek to 500
// leads to a second request, for 500-999.
TEST(HttpRead, StreamingAsksOnceAndFollowingReadsStayOnTheConnection) {
  Fixture f;
  ASSERT_TRUE(*f.source);
  EXPECT_EQ(f.Bytes(0, 100), Read(f.h(), 100, 1));
  EXPECT_EQ(f.Bytes(100, 100), Read(f.h(), 100, 1));
  EXPECT_EQ(f.Bytes(200, 100), Read(f.h(), 100, 0));
  ASSERT_EQ(1, QL_SetPosition(f.h(), 500));
  EXPECT_EQ(300, f.source->Position()) << "a seek alone moves nothing";
  EXPECT_EQ(f.Bytes(500, 100), Read(f.h(), 100, 1));
  EXPECT_EQ((std::vector<std::string>{f.Get(""), f.Get("RANGE:bytes=500-999\r\n")}), f.ReadRequests());
}

// 500 bytes asked for at 800 reach past the end at 1000, so the range sent is 800-999 and the
// count is 200. That is a success, not an error.
TEST(HttpRead, TheBlockAtTheEndIsShortenedAndReadsAtTheEndSendNothing) {
  Fixture f;
  std::uint32_t count = 0;
  std::string buffer(500, '\0');
  ASSERT_EQ(1, QL_ReadURLEx(f.h(), 800, &buffer[0], 500, &count, 0));
  EXPECT_EQ(200u, count);
  EXPECT_EQ(f.Bytes(800, 200), buffer.substr(0, 200));
  EXPECT_EQ(kLength, f.source->Position());
  EXPECT_TRUE(f.server.WaitForIdle(5000)) << "the block with the last byte closes the connection";
  // Preset to a nonzero value, so the 0 checked below must have been written by the call.
  count = 7;
  EXPECT_EQ(1, QL_ReadURL(f.h(), &buffer[0], 500, &count, 0));
  EXPECT_EQ(0u, count);
  count = 7;
  // A length of 0 succeeds without a request even at an offset away from the current position.
  EXPECT_EQ(1, QL_ReadURLEx(f.h(), 10, &buffer[0], 0, &count, 1));
  EXPECT_EQ(0u, count);
  EXPECT_EQ((std::vector<std::string>{f.Get("RANGE:bytes=800-999\r\n")}), f.ReadRequests());
}

// The length itself is a valid position, namely the end; one more is not. The value 2^40 has only
// zeros in its low 32 bits, so cutting it to 32 bits would turn it into a valid 0.
TEST(HttpRead, PositionsOutsideTheResourceAreRefused) {
  Fixture f;
  EXPECT_EQ(1, QL_SetPosition(f.h(), kLength));
  for (std::int64_t bad : {kLength + 1, std::int64_t(-1), std::int64_t(1) << 40}) {
    EXPECT_EQ(0, QL_SetPosition(f.h(), bad));
    EXPECT_EQ(QL_ERR_POSITION, f.source->LastError());
  }
  // The filler bytes and the count of 99 show that a refused read writes to neither.
  std::string buffer(10, 'g');
  std::uint32_t count = 99;
  EXPECT_EQ(0, QL_ReadURLEx(f.h(), -5, &buffer[0], 10, &count, 0));
  EXPECT_EQ(std::string(10, 'g'), buffer);
  EXPECT_EQ(99u, count);
  EXPECT_EQ(0, QL_ReadURL(f.h(), nullptr, 10, &count, 0));
  EXPECT_EQ(QL_ERR_NULL_BUFFER, f.source->LastError());
  // Only the two requests from opening: each refusal is decided before anything is sent.
  EXPECT_EQ(2u, f.server.Requests().size());
}

// Without ranges the one stream can only move forward. Blocks are read from it in order, and an
// explicit offset is accepted when it equals the current position, as with 200 after two blocks of
// 100. Going back to 100 is refused.
TEST(HttpRead, WithoutRangesReadsGoInOrderFromTheStartOnOneConnection) {
  Fixture f(NoRanges());
  ASSERT_EQ(QL_CAP_LENGTH, f.source->Capability());
  EXPECT_EQ(0, QL_SetPosition(f.h(), 10));
  EXPECT_EQ(QL_ERR_CANNOT_SEEK, f.source->LastError());
  // Asked for exactly where it stands, the source says yes: byte 0 after opening.
  ASSERT_EQ(1, QL_SetPosition(f.h(), 0));
  EXPECT_EQ(f.Bytes(0, 100), Read(f.h(), 100, 0));
  EXPECT_EQ(f.Bytes(100, 100), Read(f.h(), 100, 0));
  std::string buffer(50, '\0');
  std::uint32_t count = 0;
  EXPECT_EQ(1, QL_ReadURLEx(f.h(), 200, &buffer[0], 50, &count, 0));
  EXPECT_EQ(f.Bytes(200, 50), buffer);
  EXPECT_EQ(0, QL_SetPosition(f.h(), 100));
  EXPECT_EQ(QL_ERR_CANNOT_SEEK, f.source->LastError());
  EXPECT_EQ((std::vector<std::string>{f.Get("")}), f.ReadRequests());
}

TEST(HttpRead, WithoutRangesARequestAwayFromTheStartIsRefused) {
  Fixture f(NoRanges());
  EXPECT_EQ(f.Bytes(0, 1000), Read(f.h(), 1000, 0));
  // The whole resource was read: the source is at its end and cannot go back.
  EXPECT_EQ(0, QL_SetPosition(f.h(), 0));
  EXPECT_EQ(QL_ERR_CANNOT_SEEK, f.source->LastError());
}

TEST(HttpRead, AStatusOtherThan200Or206FailsTheReadWithItsCode) {
  Fixture f;
  // A script queued after opening answers the next request only. Once it is used up the server
  // goes back to serving the resource, which is how the second read succeeds.
  f.server.Expect(Script::Respond(404, "gone"));
  std::int32_t result;
  EXPECT_EQ("<failed>", Read(f.h(), 100, 0, &result));
  EXPECT_EQ(0, result);
  EXPECT_EQ(QL_ERR_HTTP_404, f.source->LastError());
  // The error page is never taken for the resource's bytes.
  EXPECT_EQ(f.Bytes(0, 100), Read(f.h(), 100, 0));
}

// A head the read gives up on, too long or too slow, leaves nothing the
// connection could still carry: the server sees the client leave at once,
// not when the host next reads or closes.
TEST(HttpRead, AFailedHeadClosesItsConnection) {
  // Both scripts end in silence with the server's side still open, so the server can become idle
  // only if the client closes the connection.
  struct {
    const char* name;
    Script script;
    // The slow case needs a timeout longer than the gap of 150 between its pieces. With 400, no
    // single receive runs out and only the bound on the whole head can end the read.
    std::int32_t timeout;
    std::int32_t error;
  } cases[] = {
      {"TooLong", Script().Send("HTTP/1.0 206 Partial\r\nX-Pad: " + std::string(10300, 'p')).Silent(), 0,
       QL_ERR_HEAD_TOO_LONG},
      {"TooSlow", Script().SendSlowly("HTTP/1.0 206 Partial\r\nX-Pad: pppppppppp", 150).Silent(), 400,
       platform::kWsaEtimedout},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    // The connections from opening must be gone first, or the check at the end could be about
    // them.
    ASSERT_TRUE(f.server.WaitForIdle(10000));
    QL_SetTimeout(f.h(), c.timeout);
    f.server.Expect(c.script);
    std::int32_t result;
    EXPECT_EQ("<failed>", Read(f.h(), 100, 0, &result));
    EXPECT_EQ(c.error, f.source->LastError());
    EXPECT_TRUE(f.server.WaitForIdle(10000)) << "the connection was left open";
  }
}

// Handing over the start of this answer would pass off bytes 0-99 as bytes 500-599. The read is
// refused instead, and buffer and count stay as they were.
TEST(HttpRead, AWholeResourceSentForARangeAwayFromTheStartIsRefused) {
  Fixture f;
  f.server.Expect(Script().Send("HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n" + f.Bytes(0, 1000)).Close());
  std::string buffer(100, 'g');
  std::uint32_t count = 77;
  EXPECT_EQ(0, QL_ReadURLEx(f.h(), 500, &buffer[0], 100, &count, 0));
  EXPECT_EQ(QL_ERR_CANNOT_SEEK, f.source->LastError());
  EXPECT_EQ(std::string(100, 'g'), buffer);
  EXPECT_EQ(77u, count);
  // The failed read has still set the target, so a read without an offset asks for 500 again.
  EXPECT_EQ(f.Bytes(500, 100), Read(f.h(), 100, 0));
}

// An exact block is not asked for again when its body ends early. The 40 bytes received move the
// position to 40, and the next read goes on with 40-139.
TEST(HttpRead, ABodyThatEndsEarlyFailsWithItsOwnCode) {
  ResourceOptions options;
  options.cutGet = 2;  // the probe is GET 1
  options.cutAfterBytes = 40;
  Fixture f(options);
  std::int32_t result;
  Read(f.h(), 100, 0, &result);
  EXPECT_EQ(0, result);
  EXPECT_EQ(QL_ERR_BODY_ENDED, f.source->LastError());
  EXPECT_EQ(40, f.source->Position());
  EXPECT_EQ(f.Bytes(40, 100), Read(f.h(), 100, 0)) << "the bytes received count";
}

// The cut at 250 falls inside the third block, after 50 of its 100 bytes. The repeat starts at 200
// rather than 250, so the block is fetched whole, and the fourth block then comes from the new
// stream. An orderly close and a reset are handled alike.
TEST(HttpRead, AStreamCutShortIsAskedForOnceMoreFromTheBlocksStart) {
  for (auto cut : {ResourceOptions::Cut::kClose, ResourceOptions::Cut::kReset}) {
    ResourceOptions options;
    options.cutGet = 2;
    options.cutAfterBytes = 250;
    options.cut = cut;
    Fixture f(options);
    EXPECT_EQ(f.Bytes(0, 100), Read(f.h(), 100, 1));
    EXPECT_EQ(f.Bytes(100, 100), Read(f.h(), 100, 1));
    EXPECT_EQ(f.Bytes(200, 100), Read(f.h(), 100, 1));
    EXPECT_EQ(f.Bytes(300, 100), Read(f.h(), 100, 1));
    EXPECT_EQ((std::vector<std::string>{f.Get(""), f.Get("RANGE:bytes=200-999\r\n")}), f.ReadRequests());
  }
}

// The second block gets 50 bytes and then nothing until the timeout. The read asks again from 100
// and succeeds, so a return value of 1 can go together with a nonzero last error.
TEST(HttpRead, AReceiveTimeoutInsideABlockAsksForTheBlockAgain) {
  ResourceOptions options;
  options.cutGet = 2;
  options.cutAfterBytes = 150;
  options.cut = ResourceOptions::Cut::kStall;
  Fixture f(options);
  ASSERT_EQ(1, QL_SetTimeout(f.h(), 200));
  EXPECT_EQ(f.Bytes(0, 100), Read(f.h(), 100, 1));
  EXPECT_EQ(f.Bytes(100, 100), Read(f.h(), 100, 1));
  EXPECT_EQ(10060, f.source->LastError()) << "the cut-short attempt's code stays with the call";
  EXPECT_EQ(200, f.source->Position());
}

// The server takes the request and never answers. The script covers one request only, so a silent
// second attempt would have been served and the read would not fail.
TEST(HttpRead, TheErrorOfANewRequestIsTheSocketError) {
  Fixture f;
  f.server.Expect(Script().Silent());
  ASSERT_EQ(1, QL_SetTimeout(f.h(), 100));
  std::int32_t result;
  Read(f.h(), 10, 0, &result);
  EXPECT_EQ(0, result);
  EXPECT_EQ(10060, f.source->LastError());
}

std::atomic<int> pollsLeft{0};
// Lets pollsLeft calls pass and stops at the one after: with 2, the third call returns 1. The
// callback takes no arguments, so its counter has to be a global that each test sets before
// reading.
std::int32_t QL_CALL StopAfterPolls() { return --pollsLeft < 0 ? 1 : 0; }

// With no polls left the very first one stops the read. The count keeps its 55, and once the
// callback is removed the same block can be read from the start.
TEST(HttpRead, ACallbackThatStopsAtOnceLeavesTheCountAndTheBlock) {
  Fixture f;
  pollsLeft = 0;
  ASSERT_EQ(1, QL_SetCallBack(f.h(), StopAfterPolls));
  std::string buffer(100, '\0');
  std::uint32_t count = 55;
  EXPECT_EQ(0, QL_ReadURL(f.h(), &buffer[0], 100, &count, 0));
  EXPECT_EQ(QL_ERR_CANCELLED, f.source->LastError());
  EXPECT_EQ(55u, count);
  EXPECT_TRUE(f.server.WaitForRequests(3, 5000)) << "the request is sent, then the read stops before its head";

  ASSERT_EQ(1, QL_SetCallBack(f.h(), nullptr));
  EXPECT_EQ(f.Bytes(0, 100), Read(f.h(), 100, 0));
}

TEST(HttpRead, ACallbackThatStopsInsideABlockMakesTheNextReadAskForItWhole) {
  ResourceOptions options;
  Fixture f(options);
  // The pause after 30 bytes keeps the block incomplete when the third poll comes.
  f.server.Expect(Script()
                      .Send("HTTP/1.0 206 Partial\r\nContent-Length: 1000\r\n\r\n" + f.Bytes(0, 30))
                      .SilentFor(300)
                      .Send(f.Bytes(30, 970))
                      .Close());
  pollsLeft = 2;  // one before the head, one before the first body bytes
  ASSERT_EQ(1, QL_SetCallBack(f.h(), StopAfterPolls));
  std::int32_t result;
  Read(f.h(), 100, 1, &result);
  EXPECT_EQ(0, result);
  EXPECT_EQ(QL_ERR_CANCELLED, f.source->LastError());
  ASSERT_EQ(1, QL_SetCallBack(f.h(), nullptr));
  // The 30 bytes already received are not counted: the block starts again at 0.
  EXPECT_EQ(f.Bytes(0, 100), Read(f.h(), 100, 0));
}

TEST(HttpRead, AfterATransportErrorAReadNeedsANewPosition) {
  Fixture f;
  f.server.Expect(Script().Send("HTTP/1.0 206 Partial\r\nContent-Length: 1000\r\n\r\n" + f.Bytes(0, 10)).Reset());
  std::int32_t result;
  Read(f.h(), 100, 0, &result);
  EXPECT_EQ(0, result);
  // The reset may reach the client as an error or look like an early end. Only the error loses the
  // position, and then a plain read is refused rather than started at a guessed place. Setting a
  // position works in both cases.
  if (f.source->Position() == -1) {  // a reset, not an orderly end
    Read(f.h(), 100, 0, &result);
    EXPECT_EQ(0, result);
    EXPECT_EQ(QL_ERR_CANNOT_SEEK, f.source->LastError());
  }
  ASSERT_EQ(1, QL_SetPosition(f.h(), 0));
  EXPECT_EQ(f.Bytes(0, 100), Read(f.h(), 100, 0));
}

// An exact block has to be checked against the length, so without one the read fails before a
// request is sent. A read of 0 bytes needs no length; it succeeds and also sets the last error
// back to 0.
TEST(HttpRead, ALengthTheServerNeverGaveCannotBeReadInBlocks) {
  ResourceOptions options;
  options.contentLength = false;
  Fixture f(options);
  ASSERT_EQ(QL_CAP_SEEK, f.source->Capability());
  std::int32_t result;
  Read(f.h(), 100, 0, &result);
  EXPECT_EQ(0, result);
  EXPECT_EQ(QL_ERR_LENGTH_UNKNOWN, f.source->LastError());
  std::string buffer(4, 'g');
  std::uint32_t count = 9;
  EXPECT_EQ(1, QL_ReadURL(f.h(), &buffer[0], 0, &count, 0)) << "nothing asked, nothing needed";
  EXPECT_EQ(0u, count);
  EXPECT_EQ(0, f.source->LastError());
  EXPECT_EQ(2u, f.server.Requests().size());
}

TEST(HttpRead, ANegativeLengthNeverLetsTheServerWritePastTheBuffer) {
  // Values that are negative or become so in 64 signed bits: 18446744073709551615 is 2^64-1, which
  // wraps to -1.
  for (const char* length : {"-5", "18446744073709551615", "-9223372036854775808"}) {
    SCOPED_TRACE(length);
    TestServer server;
    std::string head = std::string("HTTP/1.0 200 OK\r\nContent-Length: ") + length + "\r\n\r\n";
    server.Expect(Script().Send(head).Close());
    server.Expect(Script().Send("HTTP/1.0 206 Partial\r\n\r\nx").Close());
    // Answers every request after the two scripts with far more bytes than were asked for.
    server.SetHandler([&](const std::string&, int) { return Script().Send(head + std::string(4096, 'A')).Close(); });
    OpenedSource source(server.Url("/neg"));
    ASSERT_TRUE(source);
    // Larger than the 16 bytes asked for, so a write past the request lands in filler and is seen
    // instead of damaging memory.
    std::string buffer(64, 'g');
    std::uint32_t count = 0;
    std::int32_t r = QL_ReadURL(source.get(), &buffer[0], 16, &count, 0);
    EXPECT_EQ(1, r);
    EXPECT_EQ(0u, count);
    EXPECT_EQ(std::string(64, 'g'), buffer);
  }
}

// A 206 must be the range asked for: the bytes of another range never reach
// the host as this block, and the connection that carried them is dropped.
TEST(HttpRead, APartialAnswerIsCheckedAgainstTheRangeAskedFor) {
  // The read wants 16 bytes at 500, so the only range accepted is 500-515. The unit may differ in
  // case and the total may be "*", but a range shifted by one, one byte shorter or longer, a total
  // other than 1000, a missing total or another unit is refused.
  struct Case {
    const char* contentRange;  // nullptr: no such header
    bool accepted;
  } cases[] = {
      {nullptr, true},
      {"bytes 500-515/1000", true},
      {"Bytes  500-515/*", true},  // the total unsaid contradicts nothing
      {"bytes 0-15/1000", false},
      {"bytes 499-514/1000", false},
      {"bytes 500-514/1000", false},
      {"bytes 500-516/1000", false},
      {"bytes 500-515/65536", false},
      {"bytes 500-515", false},
      {"chunks 500-515/1000", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contentRange ? c.contentRange : "none");
    Fixture f;
    std::string header = c.contentRange ? std::string("Content-Range: ") + c.contentRange + "\r\n" : "";
    // Refused answers carry the bytes from 0, so accepting one would put wrong data into the
    // buffer.
    std::string from = c.accepted ? f.Bytes(500, 16) : f.Bytes(0, 16);
    // The server stays silent with the connection open, so the idle check below proves that the
    // client closed it.
    f.server.Expect(Script().Send("HTTP/1.0 206 Partial Content\r\n" + header + "\r\n" + from).Silent());
    std::string buffer(16, 'g');
    std::uint32_t count = 77;
    std::int32_t result = QL_ReadURLEx(f.h(), 500, &buffer[0], 16, &count, 0);
    if (c.accepted) {
      EXPECT_EQ(1, result);
      EXPECT_EQ(f.Bytes(500, 16), buffer);
      continue;
    }
    EXPECT_EQ(0, result);
    EXPECT_EQ(QL_ERR_CANNOT_SEEK, f.source->LastError());
    EXPECT_EQ(std::string(16, 'g'), buffer);
    EXPECT_EQ(77u, count);
    EXPECT_EQ(-1, f.source->Position());
    EXPECT_TRUE(f.server.WaitForIdle(5000)) << "the connection is closed";
    // Although the position reads -1, the refused read's offset of 500 is kept, so no new seek is
    // needed. This differs from a transport error, after which the host must set a position.
    EXPECT_EQ(f.Bytes(500, 16), Read(f.h(), 16, 0)) << "the next read asks again";
  }
}

// A streaming read at 0 sends no range; a 206 for it must still start at 0.
TEST(HttpRead, APartialAnswerToTheWholeResourceMustStartAtZero) {
  Fixture f;
  f.server.Expect(Script().Send("HTTP/1.0 206 Partial\r\nContent-Range: bytes 0-999/1000\r\n\r\n" + f.Bytes(0, 1000)));
  EXPECT_EQ(f.Bytes(0, 100), Read(f.h(), 100, 1));
  // Leaves the open stream at 100, so the next read has to send a new request and meets the second
  // script. Without this it would go on reading the first answer.
  ASSERT_EQ(1, QL_SetPosition(f.h(), 0));
  f.server.Expect(
      Script().Send("HTTP/1.0 206 Partial\r\nContent-Range: bytes 100-999/1000\r\n\r\n" + f.Bytes(100, 900)));
  std::int32_t result;
  Read(f.h(), 100, 1, &result);
  EXPECT_EQ(0, result);
  EXPECT_EQ(QL_ERR_CANNOT_SEEK, f.source->LastError());
}

// The callback is polled before every receive of a read's head too, so a
// head that comes in pieces can be stopped between them.
TEST(HttpRead, TheCallbackIsPolledWhileTheHeadArrives) {
  Fixture f;
  f.server.Expect(Script()
                      .Send("HTTP/1.0 206 Partial Content\r\n")
                      .Sleep(150)
                      .Send("Content-Length: 100\r\n")
                      .Sleep(150)
                      .Send("\r\n" + f.Bytes(0, 100))
                      .Close());
  // One poll passes, before the first receive, and the next one stops the read during the pause
  // after the status line. No body has arrived by then, so the count, the buffer and the position
  // are all untouched.
  pollsLeft = 1;
  ASSERT_EQ(1, QL_SetCallBack(f.h(), StopAfterPolls));
  std::string buffer(100, 'g');
  std::uint32_t count = 55;
  EXPECT_EQ(0, QL_ReadURL(f.h(), &buffer[0], 100, &count, 0));
  EXPECT_EQ(QL_ERR_CANCELLED, f.source->LastError());
  EXPECT_EQ(55u, count);
  EXPECT_EQ(std::string(100, 'g'), buffer);
  EXPECT_EQ(-1, f.source->Position());
  ASSERT_EQ(1, QL_SetCallBack(f.h(), nullptr));
  EXPECT_EQ(f.Bytes(0, 100), Read(f.h(), 100, 0));
}

// Reading from byte 0 needs no range, so a source without ranges is never
// stuck after a transport error, nor is the handle a second open shares.
TEST(HttpRead, WithoutRangesATransportErrorStillLetsTheReadStartAgainAtZero) {
  Fixture f(NoRanges());
  // The script waits until its bytes have been read before it resets, since a reset can discard
  // data the client has not yet taken. That makes the lost position certain, so it can be
  // asserted.
  f.server.Expect(Script()
                      .Send("HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n" + f.Bytes(0, 10))
                      .WaitUntilRead()
                      .Sleep(50)
                      .Reset());
  std::int32_t result;
  Read(f.h(), 100, 0, &result);
  EXPECT_EQ(0, result);
  ASSERT_EQ(-1, f.source->Position()) << "a reset loses the position";
  Read(f.h(), 100, 0, &result);
  EXPECT_EQ(0, result);
  EXPECT_EQ(QL_ERR_CANNOT_SEEK, f.source->LastError()) << "the position is unknown until the host sets one";
  EXPECT_EQ(0, QL_SetPosition(f.h(), 10));
  EXPECT_EQ(QL_ERR_CANNOT_SEEK, f.source->LastError());

  // Opening the same URL again gives the same handle, so a source stuck for good would be stuck
  // for this second user too.
  OpenedSource again(f.server.Url("/r"));
  ASSERT_EQ(f.h(), again.get());
  ASSERT_EQ(1, QL_SetPosition(f.h(), 0));
  EXPECT_EQ(f.Bytes(0, 100), Read(f.h(), 100, 0));
  std::string buffer(50, '\0');
  std::uint32_t count = 0;
  // After the restart the source is sequential as before: offset 100 is where the stream stands,
  // so it is accepted without ranges.
  ASSERT_EQ(1, QL_ReadURLEx(f.h(), 100, &buffer[0], 50, &count, 0));
  EXPECT_EQ(f.Bytes(100, 50), buffer);
}

}  // namespace
}  // namespace ql::test
