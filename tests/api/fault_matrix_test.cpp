// Robustness of opening and reading against servers that break off, stall,
// dribble, overflow or lie: one row per fault, each stating what the open and
// every read return, the code, the position afterwards, and that nothing was
// written outside the host's buffer. Every row ends with as many open
// descriptors as it began with.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "api/host.h"
#include "api/process_state.h"
#include "support/test_server.h"

namespace ql::test {
namespace {

constexpr std::int64_t kLength = 1000;
constexpr std::int64_t kHere = std::numeric_limits<std::int64_t>::min();  // QL_ReadURL, no new position
constexpr std::uint32_t kUnwritten = 0xdeadbeef;
constexpr std::size_t kGuard = 64;
constexpr char kGuardByte = '\xa5';
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

std::string Bytes(std::int64_t offset, std::size_t length) { return PatternBytes(offset, length); }

struct ReadStep {
  std::int64_t position;  // kHere: read from where the source stands
  std::uint32_t length;
  int toEnd;
  std::int32_t timeout;  // set before the read when nonzero
  std::int32_t result;
  std::int32_t code;
  std::int64_t positionAfter;
  std::uint32_t count;  // kUnwritten: the count and the whole buffer stay untouched
  std::string bytes;    // the first count bytes; empty: the resource's bytes at the position
};

struct FaultRow {
  const char* name;
  std::vector<Script> scripts;  // answers in connection order; the resource answers the rest
  bool opens;
  std::int32_t openCode;
  std::int32_t capability;
  std::int64_t length;
  std::vector<ReadStep> reads;
  std::string url = "";  // empty: the test server
  bool serverGoneBeforeReads = false;
};

void PrintTo(const FaultRow& row, std::ostream* out) { *out << row.name; }

const std::string kHeadOk = "HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n";
const std::string kPartialHead = "HTTP/1.0 206 Partial Content\r\nContent-Length: 100\r\n\r\n";
const std::string kGarbage = std::string("\x00\xff\x01 \x7f\xfe", 6) + std::string(200, '\x80');
// Once the library has read the last byte, long enough for it to be waiting
// in its next receive.
constexpr int kBeforeReset = 50;

Script HeadAnswer(const std::string& head) { return Script().Send(head).Close(); }
Script GoodHead() { return HeadAnswer(kHeadOk); }
Script GoodProbe() {
  return Script().Send("HTTP/1.0 206 Partial Content\r\nContent-Length: 1\r\n\r\n" + Bytes(0, 1)).Close();
}

std::vector<Script> AtHead(Script s) { return {std::move(s), GoodProbe()}; }
std::vector<Script> AtProbe(Script s) { return {GoodHead(), std::move(s)}; }
std::vector<Script> AtRead(std::vector<Script> reads) {
  std::vector<Script> all{GoodHead(), GoodProbe()};
  for (Script& s : reads) all.push_back(std::move(s));
  return all;
}
std::vector<Script> AtRead(Script s) { return AtRead(std::vector<Script>{std::move(s)}); }

// A 206 head for a read of 100 bytes at 0, padded to exactly `size` bytes.
std::string HeadOfSize(std::size_t size) {
  const std::string start = "HTTP/1.0 206 Partial Content\r\nContent-Length: 100\r\nX-Pad: ";
  const std::string end = "\r\n\r\n";
  return start + std::string(size - start.size() - end.size(), 'p') + end;
}

// The first read of every row that reaches the reads: 100 bytes at 0.
ReadStep Read100(std::int32_t result, std::int32_t code, std::int64_t positionAfter, std::uint32_t count,
                 std::string bytes = "", std::int32_t timeout = 0) {
  return ReadStep{0, 100, 0, timeout, result, code, positionAfter, count, std::move(bytes)};
}
ReadStep Fails(std::int32_t code) { return Read100(0, code, -1, kUnwritten); }

const FaultRow kRows[] = {
    // The HEAD request.
    {"HeadClosedInsideTheHead", AtHead(HeadAnswer("HTTP/1.0 200 OK\r\nContent-Len")), true, 0, QL_CAP_SEEK, 0, {}},
    {"HeadResetInsideTheHead",
     AtHead(Script().Send("HTTP/1.0 200 OK\r\nContent-Len").WaitUntilRead().Sleep(kBeforeReset).Reset()),
     false,
     10054,
     0,
     0,
     {}},
    {"HeadFollowedByBodyBytesThenReset",
     AtHead(Script().Send(kHeadOk + "stray").WaitUntilRead().Sleep(kBeforeReset).Reset()),
     true,
     0,
     QL_CAP_LENGTH | QL_CAP_SEEK,
     kLength,
     {Read100(1, 0, 100, 100)}},
    {"HeadStatusZero",
     AtHead(HeadAnswer("HTTP/1.0 0 Zero\r\nContent-Length: 1000\r\n\r\n")),
     false,
     QL_ERR_STATUS_UNKNOWN,
     0,
     0,
     {}},
    {"ContentLengthHuge",
     {HeadAnswer("HTTP/1.0 200 OK\r\nContent-Length: 9223372036854775807\r\n\r\n"), GoodProbe(),
      HeadAnswer(kPartialHead + Bytes(0, 100)), HeadAnswer("HTTP/1.0 416 Range Not Satisfiable\r\n\r\n")},
     true,
     0,
     QL_CAP_LENGTH | QL_CAP_SEEK,
     kMax,
     {Read100(1, 0, 100, 100), ReadStep{kMax - 10, 100, 0, 0, 0, QL_ERR_HTTP_416, 100, kUnwritten, ""},
      ReadStep{kMax, 100, 1, 0, 1, 0, 100, 0, ""}}},
    {"ContentLengthWrappedAround",
     AtHead(HeadAnswer("HTTP/1.0 200 OK\r\nContent-Length: 18446744073709551616\r\n\r\n")),
     true,
     0,
     QL_CAP_LENGTH | QL_CAP_SEEK,
     0,
     {Read100(1, 0, -1, 0)}},
    // Not a decimal number: no length, and blocks cannot be asked for.
    {"ContentLengthWithTrailingLetters",
     AtHead(HeadAnswer("HTTP/1.0 200 OK\r\nContent-Length: 12abc\r\n\r\n")),
     true,
     0,
     QL_CAP_SEEK,
     0,
     {Fails(QL_ERR_LENGTH_UNKNOWN)}},
    {"HeadLongerThanTheLimit", AtHead(HeadAnswer(HeadOfSize(10241))), false, QL_ERR_HEAD_TOO_LONG, 0, 0, {}},

    // The range probe: whatever goes wrong there only means the source cannot seek.
    {"ProbeClosedInsideTheHead",
     AtProbe(HeadAnswer("HTTP/1.0 206 Part")),
     true,
     0,
     QL_CAP_LENGTH,
     kLength,
     {Read100(1, 0, 100, 100)}},
    {"ProbeResetInsideTheHead",
     AtProbe(Script().Send("HTTP/1.0 206 Part").WaitUntilRead().Sleep(kBeforeReset).Reset()),
     true,
     0,
     QL_CAP_LENGTH,
     kLength,
     {}},
    {"ProbeClosedBeforeItsByte",
     AtProbe(HeadAnswer("HTTP/1.0 206 Partial Content\r\nContent-Length: 1\r\n\r\n")),
     true,
     0,
     QL_CAP_LENGTH | QL_CAP_SEEK,
     kLength,
     {}},
    {"ProbeResetBeforeItsByte",
     AtProbe(Script()
                 .Send("HTTP/1.0 206 Partial Content\r\nContent-Length: 1\r\n\r\n")
                 .WaitUntilRead()
                 .Sleep(kBeforeReset)
                 .Reset()),
     true,
     0,
     QL_CAP_LENGTH | QL_CAP_SEEK,
     kLength,
     {}},
    {"ProbeSilentForTheDefaultTimeout", AtProbe(Script().Silent()), true, 0, QL_CAP_LENGTH, kLength, {}},
    {"ProbeGarbage", AtProbe(HeadAnswer(kGarbage)), true, 0, QL_CAP_LENGTH, kLength, {}},
    {"ProbeAnsweredWithMoreThanItsByte",
     AtProbe(HeadAnswer("HTTP/1.0 206 Partial Content\r\nContent-Length: 1\r\n\r\n" + Bytes(0, 5000))),
     true,
     0,
     QL_CAP_LENGTH | QL_CAP_SEEK,
     kLength,
     {Read100(1, 0, 100, 100)}},

    // A new read request.
    {"ReadClosedInsideTheHead",
     AtRead(HeadAnswer("HTTP/1.0 206 Partial Content\r\nContent-Le")),
     true,
     0,
     QL_CAP_LENGTH | QL_CAP_SEEK,
     kLength,
     {Read100(0, QL_ERR_BODY_ENDED, 0, 0)}},
    {"ReadResetInsideTheHead",
     AtRead(Script().Send("HTTP/1.0 206 Partial Content\r\nContent-Le").WaitUntilRead().Sleep(kBeforeReset).Reset()),
     true,
     0,
     QL_CAP_LENGTH | QL_CAP_SEEK,
     kLength,
     {Fails(10054)}},
    {"ReadResetInsideTheBody",
     AtRead(Script().Send(kPartialHead + Bytes(0, 40)).WaitUntilRead().Sleep(kBeforeReset).Reset()),
     true,
     0,
     QL_CAP_LENGTH | QL_CAP_SEEK,
     kLength,
     {Read100(0, 10054, -1, 40)}},
    {"ReadSilentInsideTheBody",
     AtRead(Script().Send(kPartialHead + Bytes(0, 40)).Silent()),
     true,
     0,
     QL_CAP_LENGTH | QL_CAP_SEEK,
     kLength,
     {Read100(0, 10060, -1, 40, "", 100)}},
    {"ReadHeadOneByteEvery100ms",
     AtRead(Script().SendSlowly("HTTP/1.0 206 X\r\n\r\n", 100).Send(Bytes(0, 100)).Close()),
     true,
     0,
     QL_CAP_LENGTH | QL_CAP_SEEK,
     kLength,
     {Read100(1, 0, 100, 100, "", 4000)}},
    // Every byte inside the timeout, the whole head not: one timeout bounds it.
    {"ReadHeadDribbledPastOneTimeout",
     AtRead(Script().SendSlowly("HTTP/1.0 206 X\r\n\r\n", 100).Send(Bytes(0, 100)).Close()),
     true,
     0,
     QL_CAP_LENGTH | QL_CAP_SEEK,
     kLength,
     {Read100(0, 10060, -1, kUnwritten, "", 500)}},
    {"ReadHeadSlowerThanTheTimeout",
     AtRead(Script().SendSlowly("HTTP/1.0 206 X\r\n\r\n", 100).Close()),
     true,
     0,
     QL_CAP_LENGTH | QL_CAP_SEEK,
     kLength,
     {ReadStep{0, 100, 0, 50, 0, 10060, -1, kUnwritten, ""}}},
    {"ReadHeadOf10239Bytes",
     AtRead(HeadAnswer(HeadOfSize(10239) + Bytes(0, 100))),
     true,
     0,
     QL_CAP_LENGTH | QL_CAP_SEEK,
     kLength,
     {Read100(1, 0, 100, 100)}},
    {"ReadHeadOf10240Bytes",
     AtRead(HeadAnswer(HeadOfSize(10240) + Bytes(0, 100))),
     true,
     0,
     QL_CAP_LENGTH | QL_CAP_SEEK,
     kLength,
     {Read100(1, 0, 100, 100)}},
    // Heads are bounded: a longer one fails the read, and none of it is taken for body.
    {"ReadHeadOf10241Bytes",
     AtRead(HeadAnswer(HeadOfSize(10241) + Bytes(0, 100))),
     true,
     0,
     QL_CAP_LENGTH | QL_CAP_SEEK,
     kLength,
     {Fails(QL_ERR_HEAD_TOO_LONG), Read100(1, 0, 100, 100)}},
    // A 206 for another range than the one asked for delivers nothing.
    {"ReadAnsweredWithAnotherRange",
     AtRead(HeadAnswer("HTTP/1.0 206 Partial Content\r\nContent-Range: bytes 500-599/1000\r\n\r\n" + Bytes(500, 100))),
     true,
     0,
     QL_CAP_LENGTH | QL_CAP_SEEK,
     kLength,
     {Fails(QL_ERR_CANNOT_SEEK), Read100(1, 0, 100, 100)}},
    {"ReadGarbage",
     AtRead(HeadAnswer(kGarbage)),
     true,
     0,
     QL_CAP_LENGTH | QL_CAP_SEEK,
     kLength,
     {Fails(QL_ERR_HTTP_400)}},
    {"ReadStatusZero",
     AtRead(HeadAnswer("HTTP/1.0 0 Zero\r\n\r\n" + Bytes(0, 100))),
     true,
     0,
     QL_CAP_LENGTH | QL_CAP_SEEK,
     kLength,
     {Fails(QL_ERR_STATUS_UNKNOWN)}},
    {"ReadStatusMinusOne",
     AtRead(HeadAnswer("HTTP/1.0 -1 Minus\r\n\r\n" + Bytes(0, 100))),
     true,
     0,
     QL_CAP_LENGTH | QL_CAP_SEEK,
     kLength,
     {Fails(QL_ERR_STATUS_UNKNOWN)}},
    {"ReadStatus99999",
     AtRead(HeadAnswer("HTTP/1.0 99999 Big\r\n\r\n" + Bytes(0, 100))),
     true,
     0,
     QL_CAP_LENGTH | QL_CAP_SEEK,
     kLength,
     {Fails(QL_ERR_STATUS_UNKNOWN)}},
    // The bytes behind the range are never taken for the next block.
    {"ReadAnsweredWithMoreThanTheRange",
     AtRead(HeadAnswer(kPartialHead + Bytes(0, 100) + std::string(400, 'X'))),
     true,
     0,
     QL_CAP_LENGTH | QL_CAP_SEEK,
     kLength,
     {Read100(1, 0, 100, 100), ReadStep{kHere, 100, 0, 0, 1, 0, 200, 100, Bytes(100, 100)}}},
    {"ReadRefusedOnceTheServerIsGone", {}, true, 0, QL_CAP_LENGTH | QL_CAP_SEEK, kLength, {Fails(10061)}, "", true},

    // A streaming connection: a cut-short block is asked for once more.
    {"StreamResetInsideTheBodyAndInsideTheRetry",
     AtRead({Script().Send("HTTP/1.0 200 OK\r\n\r\n" + Bytes(0, 150)).WaitUntilRead().Sleep(kBeforeReset).Reset(),
             Script().Send("HTTP/1.0 206 Partial Content\r\n").WaitUntilRead().Sleep(kBeforeReset).Reset()}),
     true,
     0,
     QL_CAP_LENGTH | QL_CAP_SEEK,
     kLength,
     {ReadStep{0, 100, 1, 0, 1, 0, 100, 100, ""}, ReadStep{kHere, 100, 1, 0, 0, 10054, -1, 50, Bytes(100, 50)}}},
    {"StreamClosedInsideTheBodyAndInsideTheRetrysHead",
     AtRead({HeadAnswer("HTTP/1.0 200 OK\r\n\r\n" + Bytes(0, 150)),
             HeadAnswer("HTTP/1.0 206 Partial Content\r\nContent-Le")}),
     true,
     0,
     QL_CAP_LENGTH | QL_CAP_SEEK,
     kLength,
     {ReadStep{0, 100, 1, 0, 1, 0, 100, 100, ""}, ReadStep{kHere, 100, 1, 0, 0, QL_ERR_BODY_ENDED, 100, 0, ""}}},
    {"StreamLongerThanTheResource",
     AtRead(HeadAnswer("HTTP/1.0 200 OK\r\n\r\n" + Bytes(0, 1000) + "XXXX")),
     true,
     0,
     QL_CAP_LENGTH | QL_CAP_SEEK,
     kLength,
     {ReadStep{0, 600, 1, 0, 1, 0, 600, 600, ""}, ReadStep{kHere, 600, 1, 0, 1, 0, 1000, 400, Bytes(600, 400)}}},

    // Nothing to connect to: port 1 on loopback has no listener.
    {"NothingListening", {}, false, 10061, 0, 0, {}, "http://127.0.0.1:1/r"},
};

class FaultMatrix : public testing::TestWithParam<FaultRow> {
 protected:
  void SetUp() override { descriptors_ = OpenDescriptors(); }
  void TearDown() override {
    if (descriptors_ >= 0) {
      EXPECT_EQ(descriptors_, OpenDescriptors()) << "descriptors left open";
    }
  }

 private:
  int descriptors_ = -1;
};

void CheckRead(QL_HANDLE h, const ReadStep& step, std::size_t index) {
  SCOPED_TRACE("read " + std::to_string(index));
  if (step.timeout != 0) {
    ASSERT_EQ(1, QL_SetTimeout(h, step.timeout));
  }
  std::int64_t from = step.position;
  if (from == kHere) {
    ASSERT_EQ(1, QL_GetCurrentPosition(h, &from));
  }
  std::string buffer(step.length + 2 * kGuard, kGuardByte);
  char* block = &buffer[kGuard];
  std::uint32_t count = kUnwritten;
  std::int32_t result = step.position == kHere ? QL_ReadURL(h, block, step.length, &count, step.toEnd)
                                               : QL_ReadURLEx(h, step.position, block, step.length, &count, step.toEnd);
  EXPECT_EQ(step.result, result);
  EXPECT_EQ(step.code, QL_GetLastError(h));
  std::int64_t position = -2;
  QL_GetCurrentPosition(h, &position);
  EXPECT_EQ(step.positionAfter, position);
  EXPECT_EQ(step.count, count);
  EXPECT_EQ(std::string(kGuard, kGuardByte), buffer.substr(0, kGuard)) << "written before the buffer";
  EXPECT_EQ(std::string(kGuard, kGuardByte), buffer.substr(kGuard + step.length)) << "written beyond length";
  if (step.count == kUnwritten) {
    EXPECT_EQ(std::string(step.length, kGuardByte), buffer.substr(kGuard, step.length)) << "buffer touched";
  } else if (count == step.count && count <= step.length) {
    std::string expected = step.bytes.empty() ? Bytes(from, count) : step.bytes;
    EXPECT_EQ(expected, buffer.substr(kGuard, count));
  }
}

TEST_P(FaultMatrix, EachFaultEndsWithItsResultCodeAndPositionAndNothingWrittenOutsideTheBuffer) {
  const FaultRow& row = GetParam();
  {
    TestServer server;
    for (const Script& s : row.scripts) server.Expect(s);
    server.ServeResource(std::make_shared<const Resource>(Resource::Pattern(kLength)));
    OpenedSource source(row.url.empty() ? server.Url("/r") : row.url);
    EXPECT_EQ(row.opens, static_cast<bool>(source));
    EXPECT_EQ(row.openCode, QL_GetLastError(nullptr));
    if (source) {
      EXPECT_EQ(row.capability, source.Capability());
      EXPECT_EQ(row.length, source.Length());
      EXPECT_EQ(-1, source.Position());
      if (row.serverGoneBeforeReads) server.Stop();
      for (std::size_t i = 0; i < row.reads.size(); ++i) CheckRead(source.get(), row.reads[i], i);
    }
  }
}

// A block whose end lies beyond the largest position is asked for to the
// end of the resource; position plus length is never formed.
TEST(FaultMatrixEdge, ABlockNearTheLargestPositionAsksForTheRestWithoutOverflow) {
  TestServer server;
  server.Expect(HeadAnswer("HTTP/1.0 200 OK\r\nContent-Length: 9223372036854775807\r\n\r\n"));
  server.Expect(GoodProbe());
  server.Expect(HeadAnswer("HTTP/1.0 206 Partial Content\r\n\r\n" + Bytes(0, 10)));
  OpenedSource source(server.Url("/r"));
  ASSERT_TRUE(source);
  std::string buffer(100, '\0');
  std::uint32_t count = 0;
  EXPECT_EQ(1, QL_ReadURLEx(source.get(), kMax - 10, &buffer[0], 100, &count, 0));
  EXPECT_EQ(10u, count);
  EXPECT_EQ(kMax, source.Position());
  auto requests = server.Requests();
  ASSERT_EQ(3u, requests.size());
  EXPECT_EQ("GET /r HTTP/1.0\r\nRANGE:bytes=9223372036854775797-9223372036854775806\r\nhost:" + server.HostAndPort() +
                "\r\n\r\n",
            requests[2]);
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultMatrix, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<FaultRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ql::test
