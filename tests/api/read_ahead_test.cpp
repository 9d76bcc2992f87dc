// Read-ahead of the extended source: block reads in order ask for more than
// the block, 64 KiB at first and twice as much each time up to the limit (or,
// with no limit named, the rest of the resource once the run is long); a
// read elsewhere asks for what the reader's recent runs in order took (its
// block alone for a reader that jumps at every read) and starts small again.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "api/kept_connection.h"

namespace ql::test {
namespace {

// The lengths the requests recorded asked for, from the skip-th on.
std::vector<std::int64_t> LengthsAsked(const TestServer& server, std::size_t skip = 1) {
  std::vector<std::int64_t> lengths;
  auto ranges = RangesAsked(server);
  for (std::size_t i = skip; i < ranges.size(); ++i) lengths.push_back(ranges[i].second - ranges[i].first + 1);
  return lengths;
}

TEST(ReadAhead, ReadsInOrderAskForMoreEachTimeUpToTheLimitAndAReadElsewhereStartsSmall) {
  TestServer server;
  auto resource = std::make_shared<Resource>(Resource::Pattern(8 << 20));
  server.ServeResource(resource, KeptAlive());
  QL_OpenOptions options = Options();
  options.readAheadLimit = 512 << 10;
  OpenedExSource source(server.Url("/r"), &options);
  ASSERT_TRUE(source);
  const std::uint32_t block = 4096;
  std::int64_t at = 0;
  for (; at < (2 << 20); at += block) ASSERT_TRUE(Delivers(ReadAt(source, at, block), *resource, at, block)) << at;
  EXPECT_EQ((std::vector<std::int64_t>{block + (64 << 10), block + (128 << 10), block + (256 << 10),
                                       block + (512 << 10), block + (512 << 10), block + (512 << 10)}),
            LengthsAsked(server));

  // Elsewhere: as far as the last run in order went, up to 64 KiB; then in
  // order again from 64 KiB.
  server.ClearRequests();
  ASSERT_TRUE(Delivers(ReadAt(source, 5000000, block), *resource, 5000000, block));
  for (at = 5000000 + block; at < 5000000 + 18 * block; at += block)
    ASSERT_TRUE(Delivers(ReadAt(source, at, block), *resource, at, block)) << at;
  EXPECT_EQ((std::vector<std::int64_t>{64 << 10, block + (64 << 10)}), LengthsAsked(server, 0));
  EXPECT_EQ(1, source.Counter(QL_INFO_CONNECTIONS));
}

// No limit named: after the opening answer and one window, a reader going
// on in order is sent the rest as one answer, which a jump away ends with its
// connection.
TEST(ReadAhead, ReadsInOrderWithNoLimitNamedGetTheRestAsOneAnswerOnceTheRunIsLong) {
  TestServer server;
  auto resource = std::make_shared<Resource>(Resource::Pattern(8 << 20));
  server.ServeResource(resource, KeptAlive());
  OpenedExSource source(server.Url("/r"));
  ASSERT_TRUE(source);
  const std::uint32_t block = 4096;
  for (std::int64_t at = 0; at < (1 << 20); at += block)
    ASSERT_TRUE(Delivers(ReadAt(source, at, block), *resource, at, block)) << at;
  const std::int64_t window = block + (64 << 10);
  EXPECT_EQ((std::vector<std::int64_t>{window, (8 << 20) - (64 << 10) - window}), LengthsAsked(server));

  server.ClearRequests();
  ASSERT_TRUE(Delivers(ReadAt(source, 5000000, block), *resource, 5000000, block));
  ASSERT_TRUE(Delivers(ReadAt(source, 6000000, block), *resource, 6000000, block));
  // Both jumps ask for 64 KiB: the long run is the longest of the recent ones.
  EXPECT_EQ((std::vector<std::int64_t>{64 << 10, 64 << 10}), LengthsAsked(server, 0));
  EXPECT_EQ(2, source.Counter(QL_INFO_CONNECTIONS));
}

// A reader that reads a few blocks in order wherever it jumps (tiles of an
// image, pages of an index) has each later run asked for whole by its
// first read: one request a run, and no more bytes than the runs before
// it took.
TEST(ReadAhead, AJumpAsksForAsMuchAsTheRecentRunsInOrderTook) {
  TestServer server;
  auto resource = std::make_shared<Resource>(Resource::Pattern(4 << 20));
  server.ServeResource(resource, KeptAlive());
  OpenedExSource source(server.Url("/r"));
  ASSERT_TRUE(source);
  const std::uint32_t block = 4096;
  for (std::int64_t place : {1000000, 3000000, 200000, 2500000, 1700000}) {
    for (std::int64_t at = place; at < place + 3 * block; at += block)
      ASSERT_TRUE(Delivers(ReadAt(source, at, block), *resource, at, block)) << at;
  }
  // The first run: its block, then read-ahead; every run after it: itself.
  EXPECT_EQ((std::vector<std::int64_t>{block, block + (64 << 10), 3 * block, 3 * block, 3 * block, 3 * block}),
            LengthsAsked(server));
  EXPECT_EQ(1, source.Counter(QL_INFO_CONNECTIONS));
}

// The server holds the last 30000 bytes of an answer until the client's
// next request arrives: a jump that waited for the rest of the answer under
// way before asking would wait in vain. The opening answer's rest still
// lands in the kept bytes; a window's rest is dropped.
TEST(ReadAhead, AJumpAsksBeforeTheRestOfTheAnswerUnderWayHasArrived) {
  struct Case {
    const char* name;
    std::int64_t readInOrderUpTo;  // before the jump, from byte 0
    std::int64_t heldFrom;         // the shortest answer that holds its tail
  };
  // The opening answer is 65536 bytes long, the window 69632.
  for (const Case& c : {Case{"inside the opening answer", 4096, 65536}, Case{"inside a window", 69632, 65537}}) {
    SCOPED_TRACE(c.name);
    TestServer server;
    ResourceOptions held = KeptAlive();
    held.heldTail = 30000;
    held.heldTailFrom = c.heldFrom;
    server.ServeResource(std::make_shared<Resource>(Resource::Pattern(4 << 20)), held);
    const Resource resource = Resource::Pattern(4 << 20);
    QL_OpenOptions options = Options();
    options.receiveTimeout = 1000;
    OpenedExSource source(server.Url("/r"), &options);
    ASSERT_TRUE(source);
    for (std::int64_t at = 0; at < c.readInOrderUpTo; at += 4096)
      ASSERT_TRUE(Delivers(ReadAt(source, at, 4096), resource, at, 4096)) << at;
    const std::int64_t requests = source.Counter(QL_INFO_REQUESTS);
    ASSERT_TRUE(Delivers(ReadAt(source, 3000000, 4096), resource, 3000000, 4096));
    EXPECT_EQ(requests + 1, source.Counter(QL_INFO_REQUESTS));
    // The opening's last bytes are served from what was kept of them.
    ASSERT_TRUE(Delivers(ReadAt(source, 60000, 4096), resource, 60000, 4096));
    EXPECT_EQ(requests + 1, source.Counter(QL_INFO_REQUESTS));
    EXPECT_EQ(1, server.Connections());
  }
}

// The rest the jump's request was sent behind never comes: the server closed
// the connection inside the opening answer. The request goes once more on a
// new connection, and what was kept of the opening answer still serves.
TEST(ReadAhead, AJumpWhoseRestBehindItNeverComesAsksAgainOnANewConnection) {
  TestServer server;
  ResourceOptions cut = KeptAlive();
  cut.cutGet = 1;
  cut.cutAfterBytes = 10000;
  const Resource resource = Resource::Pattern(4 << 20);
  server.ServeResource(std::make_shared<Resource>(resource), cut);
  // Not a retry: the replacement of a kept connection the server ended.
  QL_OpenOptions options = Options(QL_OPEN_NO_RETRIES);
  OpenedExSource source(server.Url("/r"), &options);
  ASSERT_TRUE(source);
  ASSERT_TRUE(Delivers(ReadAt(source, 0, 4096), resource, 0, 4096));
  ASSERT_TRUE(Delivers(ReadAt(source, 3000000, 4096), resource, 3000000, 4096)) << QL_GetLastError(nullptr);
  EXPECT_EQ(2, server.Connections());
  ASSERT_TRUE(Delivers(ReadAt(source, 8000, 4096), resource, 8000, 4096));
  // Bytes 8000-9999 come from the kept ones, the rest of the block is asked for.
  EXPECT_EQ((std::vector<std::int64_t>{4096, 4096 - 2000}), LengthsAsked(server));
  EXPECT_EQ(10000, RangesAsked(server).back().first);
}

TEST(ReadAhead, RandomReadsAndReadsWithoutReadAheadAskForExactlyTheirBlocks) {
  for (std::uint32_t flags : {0u, static_cast<std::uint32_t>(QL_OPEN_NO_READ_AHEAD)}) {
    SCOPED_TRACE(flags);
    TestServer server;
    auto resource = std::make_shared<Resource>(Resource::Pattern(4 << 20));
    server.ServeResource(resource, KeptAlive());
    QL_OpenOptions options = Options(flags);
    OpenedExSource source(server.Url("/r"), &options);
    ASSERT_TRUE(source);
    // In order only where read-ahead is off; elsewhere every read jumps.
    std::vector<std::int64_t> positions = {3000000, 100000, 2000000, 700000, 1500000};
    if (flags != 0) positions = {100000, 104096, 108192};
    for (std::int64_t at : positions) ASSERT_TRUE(Delivers(ReadAt(source, at, 4096), *resource, at, 4096));
    EXPECT_EQ(std::vector<std::int64_t>(positions.size(), 4096), LengthsAsked(server));
    // Bytes fetched are the bytes delivered, and the opening answer's.
    EXPECT_EQ(static_cast<std::int64_t>(positions.size()) * 4096 + (flags != 0 ? 1 : 65536),
              source.Counter(QL_INFO_BYTES));
  }
}

}  // namespace
}  // namespace ql::test
