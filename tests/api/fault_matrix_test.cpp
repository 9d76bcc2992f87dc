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
#include <tuple>
#include <utility>
#include <vector>

#include "api/ex_host.h"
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

// What a row leads to on one engine: the open, then every read.
struct Outcome {
  bool opens;
  std::int32_t openCode;
  std::int32_t capability;
  std::int64_t length;
  std::vector<ReadStep> reads;
  std::int64_t positionAfterOpen = -1;
};

// The engines every row runs on.
enum class Engine { kClassic, kExtended, kExtendedHeadFirst };

// A row's word for one of the extended engines: the classic outcome, one of
// its own where the engine differs by design (its retries, its head limit,
// its codes, its reads without a length, its opening GET), or none, with why.
struct Column {
  bool asClassic = true;
  Outcome outcome{};
  const char* skipped = nullptr;
};
Column AsClassic() { return Column{}; }
Column Own(Outcome outcome) { return Column{false, std::move(outcome)}; }
Column Skipped(const char* why) { return Column{false, Outcome{}, why}; }

// Which request of the classic exchange a row's first script answers. The
// open's requests before it are answered well, the resource answers what is
// left. The extended engine opens with one GET, which meets a head fault as
// the HEAD does; its opening bytes serve the first reads, so no probe or read
// request of its own meets the other rows' scripts.
enum class Stage { kNone, kHead, kProbe, kRead };

struct FaultRow {
  const char* name;
  Stage stage;
  std::vector<Script> scripts;     // in connection order from the stage on
  Outcome classic;                 // QL_Open
  Column extended = AsClassic();   // QL_OpenEx with every default
  Column headFirst = AsClassic();  // QL_OpenEx with QL_OPEN_HEAD_FIRST | QL_OPEN_NO_KEEP_ALIVE
  std::string url = "";            // empty: the test server
  bool serverGoneBeforeReads = false;
};

void PrintTo(const FaultRow& row, std::ostream* out) { *out << row.name; }
const char* EngineName(Engine engine) {
  switch (engine) {
    case Engine::kClassic: return "Classic";
    case Engine::kExtended: return "Extended";
    case Engine::kExtendedHeadFirst: return "ExtendedHeadFirst";
  }
  return "";
}
void PrintTo(Engine engine, std::ostream* out) { *out << EngineName(engine); }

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
// An extended source's read refused before any body byte: the count is left
// alone, as the classic engine leaves it.
ReadStep Refused(std::int32_t code) { return Read100(0, code, -1, kUnwritten); }

// The extended engine retries the transient fault, and the resource answers
// the retry with the block (the timeout, when nonzero, set before the read).
Column Retried(std::int32_t timeout = 0) {
  return Own(Outcome{true, 0, QL_CAP_LENGTH | QL_CAP_SEEK, kLength, {Read100(1, 0, 100, 100, "", timeout)}});
}

const FaultRow kRows[] = {
    // The HEAD request.
    {"HeadClosedInsideTheHead",
     Stage::kHead,
     {HeadAnswer("HTTP/1.0 200 OK\r\nContent-Len")},
     Outcome{true, 0, QL_CAP_SEEK, 0, {}},
     Own(Outcome{true, 0, 0, 0, {}, 0}),
     AsClassic()},
    {"HeadResetInsideTheHead",
     Stage::kHead,
     {Script().Send("HTTP/1.0 200 OK\r\nContent-Len").WaitUntilRead().Sleep(kBeforeReset).Reset()},
     Outcome{false, 10054, 0, 0, {}},
     Own(Outcome{true, 0, QL_CAP_LENGTH | QL_CAP_SEEK, kLength, {}}),
     Own(Outcome{false, QL_ERR_STATUS_UNKNOWN, 0, 0, {}})},
    {"HeadFollowedByBodyBytesThenReset",
     Stage::kHead,
     {Script().Send(kHeadOk + "stray").WaitUntilRead().Sleep(kBeforeReset).Reset()},
     Outcome{true, 0, QL_CAP_LENGTH | QL_CAP_SEEK, kLength, {Read100(1, 0, 100, 100)}},
     Own(Outcome{true, 0, QL_CAP_LENGTH, kLength, {Read100(0, 10054, -1, 5, "stray")}, 0}),
     AsClassic()},
    {"HeadStatusZero",
     Stage::kHead,
     {HeadAnswer("HTTP/1.0 0 Zero\r\nContent-Length: 1000\r\n\r\n")},
     Outcome{false, QL_ERR_STATUS_UNKNOWN, 0, 0, {}}},
    {"ContentLengthHuge",
     Stage::kHead,
     {HeadAnswer("HTTP/1.0 200 OK\r\nContent-Length: 9223372036854775807\r\n\r\n"),
      HeadAnswer(kPartialHead + Bytes(0, 100)), HeadAnswer("HTTP/1.0 416 Range Not Satisfiable\r\n\r\n")},
     Outcome{true,
             0,
             QL_CAP_LENGTH | QL_CAP_SEEK,
             kMax,
             {Read100(1, 0, 100, 100), ReadStep{kMax - 10, 100, 0, 0, 0, QL_ERR_HTTP_416, 100, kUnwritten, ""},
              ReadStep{kMax, 100, 1, 0, 1, 0, 100, 0, ""}}},
     Own(Outcome{true,
                 0,
                 QL_CAP_LENGTH,
                 kMax,
                 {Read100(1, 0, 100, 100), ReadStep{kMax - 10, 100, 0, 0, 0, QL_ERR_CANNOT_SEEK, 100, kUnwritten, ""},
                  ReadStep{kMax, 100, 1, 0, 0, QL_ERR_CANNOT_SEEK, 100, kUnwritten, ""}},
                 0}),
     Own(Outcome{true,
                 0,
                 QL_CAP_LENGTH | QL_CAP_SEEK,
                 kMax,
                 {Read100(1, 0, 100, 100), ReadStep{kMax - 10, 100, 0, 0, 0, QL_ERR_HTTP_416, 100, kUnwritten, ""},
                  ReadStep{kMax, 100, 1, 0, 1, 0, kMax, 0, ""}}})},
    {"ContentLengthWrappedAround",
     Stage::kHead,
     {HeadAnswer("HTTP/1.0 200 OK\r\nContent-Length: 18446744073709551616\r\n\r\n")},
     Outcome{true, 0, QL_CAP_LENGTH | QL_CAP_SEEK, 0, {Read100(1, 0, -1, 0)}},
     Own(Outcome{true, 0, 0, 0, {Read100(1, 0, 0, 0)}, 0}),
     Own(Outcome{true, 0, QL_CAP_SEEK, 0, {Read100(1, 0, 100, 100)}})},
    // Not a decimal number: no length, and blocks cannot be asked for.
    {"ContentLengthWithTrailingLetters",
     Stage::kHead,
     {HeadAnswer("HTTP/1.0 200 OK\r\nContent-Length: 12abc\r\n\r\n")},
     Outcome{true, 0, QL_CAP_SEEK, 0, {Fails(QL_ERR_LENGTH_UNKNOWN)}},
     Own(Outcome{true, 0, 0, 0, {Read100(1, 0, 0, 0)}, 0}),
     Own(Outcome{true, 0, QL_CAP_SEEK, 0, {Read100(1, 0, 100, 100)}})},
    {"HeadLongerThanTheLimit",
     Stage::kHead,
     {HeadAnswer(HeadOfSize(10241))},
     Outcome{false, QL_ERR_HEAD_TOO_LONG, 0, 0, {}},
     Own(Outcome{true, 0, QL_CAP_SEEK, 0, {}}),
     Own(Outcome{false, QL_ERR_STATUS_UNKNOWN, 0, 0, {}})},
    // Beyond the extended engine's larger limit too.
    {"HeadLongerThanEveryLimit",
     Stage::kHead,
     {HeadAnswer(HeadOfSize(65537))},
     Outcome{false, QL_ERR_HEAD_TOO_LONG, 0, 0, {}}},

    // The range probe: whatever goes wrong there only means the source cannot seek.
    {"ProbeClosedInsideTheHead",
     Stage::kProbe,
     {HeadAnswer("HTTP/1.0 206 Part")},
     Outcome{true, 0, QL_CAP_LENGTH, kLength, {Read100(1, 0, 100, 100)}}},
    {"ProbeResetInsideTheHead",
     Stage::kProbe,
     {Script().Send("HTTP/1.0 206 Part").WaitUntilRead().Sleep(kBeforeReset).Reset()},
     Outcome{true, 0, QL_CAP_LENGTH, kLength, {}},
     AsClassic(),
     Own(Outcome{true, 0, QL_CAP_LENGTH | QL_CAP_SEEK, kLength, {}})},
    {"ProbeClosedBeforeItsByte",
     Stage::kProbe,
     {HeadAnswer("HTTP/1.0 206 Partial Content\r\nContent-Length: 1\r\n\r\n")},
     Outcome{true, 0, QL_CAP_LENGTH | QL_CAP_SEEK, kLength, {}}},
    {"ProbeResetBeforeItsByte",
     Stage::kProbe,
     {Script()
          .Send("HTTP/1.0 206 Partial Content\r\nContent-Length: 1\r\n\r\n")
          .WaitUntilRead()
          .Sleep(kBeforeReset)
          .Reset()},
     Outcome{true, 0, QL_CAP_LENGTH | QL_CAP_SEEK, kLength, {}}},
    {"ProbeSilentForTheDefaultTimeout",
     Stage::kProbe,
     {Script().Silent()},
     Outcome{true, 0, QL_CAP_LENGTH, kLength, {}},
     AsClassic(),
     Own(Outcome{true, 0, QL_CAP_LENGTH | QL_CAP_SEEK, kLength, {}})},
    {"ProbeGarbage", Stage::kProbe, {HeadAnswer(kGarbage)}, Outcome{true, 0, QL_CAP_LENGTH, kLength, {}}},
    {"ProbeAnsweredWithMoreThanItsByte",
     Stage::kProbe,
     {HeadAnswer("HTTP/1.0 206 Partial Content\r\nContent-Length: 1\r\n\r\n" + Bytes(0, 5000))},
     Outcome{true, 0, QL_CAP_LENGTH | QL_CAP_SEEK, kLength, {Read100(1, 0, 100, 100)}}},

    // A new read request.
    {"ReadClosedInsideTheHead",
     Stage::kRead,
     {HeadAnswer("HTTP/1.0 206 Partial Content\r\nContent-Le")},
     Outcome{true, 0, QL_CAP_LENGTH | QL_CAP_SEEK, kLength, {Read100(0, QL_ERR_BODY_ENDED, 0, 0)}},
     AsClassic(),
     Retried()},
    {"ReadResetInsideTheHead",
     Stage::kRead,
     {Script().Send("HTTP/1.0 206 Partial Content\r\nContent-Le").WaitUntilRead().Sleep(kBeforeReset).Reset()},
     Outcome{true, 0, QL_CAP_LENGTH | QL_CAP_SEEK, kLength, {Fails(10054)}},
     AsClassic(),
     Retried()},
    {"ReadResetInsideTheBody",
     Stage::kRead,
     {Script().Send(kPartialHead + Bytes(0, 40)).WaitUntilRead().Sleep(kBeforeReset).Reset()},
     Outcome{true, 0, QL_CAP_LENGTH | QL_CAP_SEEK, kLength, {Read100(0, 10054, -1, 40)}},
     AsClassic(),
     Retried()},
    {"ReadSilentInsideTheBody",
     Stage::kRead,
     {Script().Send(kPartialHead + Bytes(0, 40)).Silent()},
     Outcome{true, 0, QL_CAP_LENGTH | QL_CAP_SEEK, kLength, {Read100(0, 10060, -1, 40, "", 100)}},
     AsClassic(),
     Retried(100)},
    {"ReadHeadOneByteEvery100ms",
     Stage::kRead,
     {Script().SendSlowly("HTTP/1.0 206 X\r\n\r\n", 100).Send(Bytes(0, 100)).Close()},
     Outcome{true, 0, QL_CAP_LENGTH | QL_CAP_SEEK, kLength, {Read100(1, 0, 100, 100, "", 4000)}}},
    // Every byte inside the timeout, the whole head not: one timeout bounds it.
    {"ReadHeadDribbledPastOneTimeout",
     Stage::kRead,
     {Script().SendSlowly("HTTP/1.0 206 X\r\n\r\n", 100).Send(Bytes(0, 100)).Close()},
     Outcome{true, 0, QL_CAP_LENGTH | QL_CAP_SEEK, kLength, {Read100(0, 10060, -1, kUnwritten, "", 500)}},
     AsClassic(),
     Retried(500)},
    {"ReadHeadSlowerThanTheTimeout",
     Stage::kRead,
     {Script().SendSlowly("HTTP/1.0 206 X\r\n\r\n", 100).Close()},
     Outcome{true, 0, QL_CAP_LENGTH | QL_CAP_SEEK, kLength, {ReadStep{0, 100, 0, 50, 0, 10060, -1, kUnwritten, ""}}},
     AsClassic(),
     Retried(50)},
    {"ReadHeadOf10239Bytes",
     Stage::kRead,
     {HeadAnswer(HeadOfSize(10239) + Bytes(0, 100))},
     Outcome{true, 0, QL_CAP_LENGTH | QL_CAP_SEEK, kLength, {Read100(1, 0, 100, 100)}}},
    {"ReadHeadOf10240Bytes",
     Stage::kRead,
     {HeadAnswer(HeadOfSize(10240) + Bytes(0, 100))},
     Outcome{true, 0, QL_CAP_LENGTH | QL_CAP_SEEK, kLength, {Read100(1, 0, 100, 100)}}},
    // Heads are bounded: a longer one fails the read, and none of it is taken for body.
    {"ReadHeadOf10241Bytes",
     Stage::kRead,
     {HeadAnswer(HeadOfSize(10241) + Bytes(0, 100))},
     Outcome{true, 0, QL_CAP_LENGTH | QL_CAP_SEEK, kLength, {Fails(QL_ERR_HEAD_TOO_LONG), Read100(1, 0, 100, 100)}},
     AsClassic(),
     Own(Outcome{true, 0, QL_CAP_LENGTH | QL_CAP_SEEK, kLength, {Read100(1, 0, 100, 100), Read100(1, 0, 100, 100)}})},
    // A 206 for another range than the one asked for delivers nothing.
    {"ReadAnsweredWithAnotherRange",
     Stage::kRead,
     {HeadAnswer("HTTP/1.0 206 Partial Content\r\nContent-Range: bytes 500-599/1000\r\n\r\n" + Bytes(500, 100))},
     Outcome{true, 0, QL_CAP_LENGTH | QL_CAP_SEEK, kLength, {Fails(QL_ERR_CANNOT_SEEK), Read100(1, 0, 100, 100)}},
     AsClassic(),
     Own(Outcome{
         true, 0, QL_CAP_LENGTH | QL_CAP_SEEK, kLength, {Refused(QL_ERR_CANNOT_SEEK), Read100(1, 0, 100, 100)}})},
    {"ReadGarbage",
     Stage::kRead,
     {HeadAnswer(kGarbage)},
     Outcome{true, 0, QL_CAP_LENGTH | QL_CAP_SEEK, kLength, {Fails(QL_ERR_HTTP_400)}},
     AsClassic(),
     Own(Outcome{true, 0, QL_CAP_LENGTH | QL_CAP_SEEK, kLength, {Refused(QL_ERR_STATUS_UNKNOWN)}})},
    {"ReadStatusZero",
     Stage::kRead,
     {HeadAnswer("HTTP/1.0 0 Zero\r\n\r\n" + Bytes(0, 100))},
     Outcome{true, 0, QL_CAP_LENGTH | QL_CAP_SEEK, kLength, {Fails(QL_ERR_STATUS_UNKNOWN)}},
     AsClassic(),
     Own(Outcome{true, 0, QL_CAP_LENGTH | QL_CAP_SEEK, kLength, {Refused(QL_ERR_STATUS_UNKNOWN)}})},
    {"ReadStatusMinusOne",
     Stage::kRead,
     {HeadAnswer("HTTP/1.0 -1 Minus\r\n\r\n" + Bytes(0, 100))},
     Outcome{true, 0, QL_CAP_LENGTH | QL_CAP_SEEK, kLength, {Fails(QL_ERR_STATUS_UNKNOWN)}},
     AsClassic(),
     Own(Outcome{true, 0, QL_CAP_LENGTH | QL_CAP_SEEK, kLength, {Refused(QL_ERR_STATUS_UNKNOWN)}})},
    {"ReadStatus99999",
     Stage::kRead,
     {HeadAnswer("HTTP/1.0 99999 Big\r\n\r\n" + Bytes(0, 100))},
     Outcome{true, 0, QL_CAP_LENGTH | QL_CAP_SEEK, kLength, {Fails(QL_ERR_STATUS_UNKNOWN)}},
     AsClassic(),
     Own(Outcome{true, 0, QL_CAP_LENGTH | QL_CAP_SEEK, kLength, {Refused(QL_ERR_STATUS_UNKNOWN)}})},
    // The bytes behind the range are never taken for the next block.
    {"ReadAnsweredWithMoreThanTheRange",
     Stage::kRead,
     {HeadAnswer(kPartialHead + Bytes(0, 100) + std::string(400, 'X'))},
     Outcome{true,
             0,
             QL_CAP_LENGTH | QL_CAP_SEEK,
             kLength,
             {Read100(1, 0, 100, 100), ReadStep{kHere, 100, 0, 0, 1, 0, 200, 100, Bytes(100, 100)}}}},
    {"ReadRefusedOnceTheServerIsGone",
     Stage::kNone,
     {},
     Outcome{true, 0, QL_CAP_LENGTH | QL_CAP_SEEK, kLength, {Fails(10061)}},
     Skipped("the open returns with the head: whether the opening bytes came before the server went is a race"),
     Own(Outcome{true, 0, QL_CAP_LENGTH | QL_CAP_SEEK, kLength, {Refused(10061)}}),
     "",
     true},

    // A streaming connection: a cut-short block is asked for once more.
    {"StreamResetInsideTheBodyAndInsideTheRetry",
     Stage::kRead,
     {Script().Send("HTTP/1.0 200 OK\r\n\r\n" + Bytes(0, 150)).WaitUntilRead().Sleep(kBeforeReset).Reset(),
      Script().Send("HTTP/1.0 206 Partial Content\r\n").WaitUntilRead().Sleep(kBeforeReset).Reset()},
     Outcome{
         true,
         0,
         QL_CAP_LENGTH | QL_CAP_SEEK,
         kLength,
         {ReadStep{0, 100, 1, 0, 1, 0, 100, 100, ""}, ReadStep{kHere, 100, 1, 0, 0, 10054, -1, 50, Bytes(100, 50)}}},
     AsClassic(),
     Own(Outcome{true,
                 0,
                 QL_CAP_LENGTH | QL_CAP_SEEK,
                 kLength,
                 {ReadStep{0, 100, 1, 0, 1, 0, 100, 100, ""}, ReadStep{kHere, 100, 1, 0, 1, 0, 200, 100, ""}}})},
    {"StreamClosedInsideTheBodyAndInsideTheRetrysHead",
     Stage::kRead,
     {HeadAnswer("HTTP/1.0 200 OK\r\n\r\n" + Bytes(0, 150)), HeadAnswer("HTTP/1.0 206 Partial Content\r\nContent-Le")},
     Outcome{
         true,
         0,
         QL_CAP_LENGTH | QL_CAP_SEEK,
         kLength,
         {ReadStep{0, 100, 1, 0, 1, 0, 100, 100, ""}, ReadStep{kHere, 100, 1, 0, 0, QL_ERR_BODY_ENDED, 100, 0, ""}}},
     AsClassic(),
     Own(Outcome{true,
                 0,
                 QL_CAP_LENGTH | QL_CAP_SEEK,
                 kLength,
                 {ReadStep{0, 100, 1, 0, 1, 0, 100, 100, ""}, ReadStep{kHere, 100, 1, 0, 1, 0, 200, 100, ""}}})},
    {"StreamLongerThanTheResource",
     Stage::kRead,
     {HeadAnswer("HTTP/1.0 200 OK\r\n\r\n" + Bytes(0, 1000) + "XXXX")},
     Outcome{
         true,
         0,
         QL_CAP_LENGTH | QL_CAP_SEEK,
         kLength,
         {ReadStep{0, 600, 1, 0, 1, 0, 600, 600, ""}, ReadStep{kHere, 600, 1, 0, 1, 0, 1000, 400, Bytes(600, 400)}}}},

    // Nothing to connect to: port 1 on loopback has no listener.
    {"NothingListening",
     Stage::kNone,
     {},
     Outcome{false, 10061, 0, 0, {}},
     AsClassic(),
     AsClassic(),
     "http://127.0.0.1:1/r"},
};

using FaultCase = std::tuple<FaultRow, Engine>;

class FaultMatrix : public testing::TestWithParam<FaultCase> {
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

// Every code a call may leave is one the header names (0 included).
bool DefinedCode(std::int32_t code) {
  const std::string text = QL_ErrorText(code);
  return code == 0 || (text != "unknown error" && text != "Windows Sockets error");
}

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
  const std::int32_t code = QL_GetLastError(h);
  EXPECT_TRUE(result == 0 || result == 1) << result;
  EXPECT_TRUE(DefinedCode(code)) << code;
  EXPECT_EQ(step.result, result);
  EXPECT_EQ(step.code, code);
  std::int64_t position = -2;
  QL_GetCurrentPosition(h, &position);
  EXPECT_EQ(step.positionAfter, position);
  EXPECT_EQ(step.count, count);
  EXPECT_EQ(std::string(kGuard, kGuardByte), buffer.substr(0, kGuard)) << "written before the buffer";
  EXPECT_EQ(std::string(kGuard, kGuardByte), buffer.substr(kGuard + step.length)) << "written beyond length";
  if (result == 1 && count <= step.length) {
    EXPECT_EQ(Bytes(from, count), buffer.substr(kGuard, count)) << "a read that succeeds gives the resource's bytes";
  }
  if (step.count == kUnwritten) {
    EXPECT_EQ(std::string(step.length, kGuardByte), buffer.substr(kGuard, step.length)) << "buffer touched";
  } else if (count == step.count && count <= step.length) {
    std::string expected = step.bytes.empty() ? Bytes(from, count) : step.bytes;
    EXPECT_EQ(expected, buffer.substr(kGuard, count));
  }
}

QL_HANDLE Open(Engine engine, const std::string& url) {
  QL_OpenParams params = Params();
  if (engine == Engine::kClassic) return QL_Open(Wide(url).data(), &params);
  QL_OpenOptions options = Options(engine == Engine::kExtended ? 0u : QL_OPEN_HEAD_FIRST | QL_OPEN_NO_KEEP_ALIVE);
  return QL_OpenEx(Wide(url).data(), &params, &options);
}

// The scripts in the order the engine's connections meet them.
std::vector<Script> Connections(const FaultRow& row, Engine engine) {
  std::vector<Script> all;
  const bool byHead = engine != Engine::kExtended;
  if (byHead && (row.stage == Stage::kProbe || row.stage == Stage::kRead)) all.push_back(GoodHead());
  if (byHead && row.stage == Stage::kRead) all.push_back(GoodProbe());
  for (std::size_t i = 0; i < row.scripts.size(); ++i) {
    all.push_back(row.scripts[i]);
    if (byHead && i == 0 && row.stage == Stage::kHead) all.push_back(GoodProbe());
  }
  return all;
}

// Null where the row means nothing for the engine: the extended engine's
// opening GET serves the first reads, so no probe or read request of its own
// ever meets a script written for the classic probe or a read.
const Outcome* OutcomeFor(const FaultRow& row, Engine engine) {
  if (engine == Engine::kClassic) return &row.classic;
  if (engine == Engine::kExtended && (row.stage == Stage::kProbe || row.stage == Stage::kRead)) return nullptr;
  const Column& column = engine == Engine::kExtended ? row.extended : row.headFirst;
  if (column.skipped != nullptr) return nullptr;
  return column.asClassic ? &row.classic : &column.outcome;
}

TEST_P(FaultMatrix, EachFaultEndsWithItsResultCodeAndPositionAndNothingWrittenOutsideTheBuffer) {
  const FaultRow& row = std::get<0>(GetParam());
  const Engine engine = std::get<1>(GetParam());
  const Outcome* expected = OutcomeFor(row, engine);
  const Column& column = engine == Engine::kExtended ? row.extended : row.headFirst;
  if (expected == nullptr && column.skipped != nullptr) GTEST_SKIP() << column.skipped;
  if (expected == nullptr) {
    GTEST_SKIP() << "scripted for the classic " << (row.stage == Stage::kProbe ? "probe" : "read")
                 << ": the extended engine's opening GET serves the first reads, so no request of its meets it";
  }
  TestServer server;
  for (const Script& s : Connections(row, engine)) server.Expect(s);
  server.ServeResource(std::make_shared<const Resource>(Resource::Pattern(kLength)));
  {
    QL_HANDLE h = Open(engine, row.url.empty() ? server.Url("/r") : row.url);
    const std::int32_t openCode = QL_GetLastError(nullptr);
    EXPECT_TRUE(DefinedCode(openCode)) << openCode;
    EXPECT_EQ(expected->opens, h != nullptr);
    EXPECT_EQ(expected->openCode, openCode);
    if (h != nullptr) {
      std::int32_t capability = -1;
      std::int64_t length = -1;
      std::int64_t position = -2;
      QL_GetCapability(h, &capability);
      QL_GetContentLength(h, &length);
      QL_GetCurrentPosition(h, &position);
      EXPECT_EQ(expected->capability, capability);
      EXPECT_EQ(expected->length, length);
      EXPECT_EQ(expected->positionAfterOpen, position);
      if (row.serverGoneBeforeReads) server.Stop();
      for (std::size_t i = 0; i < expected->reads.size(); ++i) CheckRead(h, expected->reads[i], i);
      QL_Close(h);
    }
  }
  const int leftOpen = server.ConnectionsLeftOpenByClient();
  if (leftOpen >= 0) {
    EXPECT_EQ(0, leftOpen) << "connections the client still holds once the source is closed";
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

INSTANTIATE_TEST_SUITE_P(Rows, FaultMatrix,
                         testing::Combine(testing::ValuesIn(kRows), testing::Values(Engine::kClassic, Engine::kExtended,
                                                                                    Engine::kExtendedHeadFirst)),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + EngineName(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace ql::test
