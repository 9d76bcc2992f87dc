// Read-ahead of the extended source: block reads in order ask for more than
// the block, 64 KiB at first and twice as much each time up to the limit; a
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
