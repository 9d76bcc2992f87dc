#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "http/content_range.h"

namespace ql::http {
namespace {

constexpr std::int64_t kStar = ContentRange::kTotalUnknown;

struct RangeCase {
  std::string value;
  bool parses;
  std::int64_t first;
  std::int64_t last;
  std::int64_t total;
};

TEST(HttpContentRange, ReadsTheRangeAsServersWriteItAndRefusesEverythingElse) {
  const RangeCase cases[] = {
      {"bytes 0-15/65536", true, 0, 15, 65536},
      {"bytes 1000-1015/65536", true, 1000, 1015, 65536},
      {"BYTES 0-0/1", true, 0, 0, 1},
      {"Bytes 5-9/*", true, 5, 9, kStar},
      {"  bytes\t 7 - 8 / 9  ", true, 7, 8, 9},
      {"bytes 0-9223372036854775806/9223372036854775807", true, 0, 9223372036854775806LL, 9223372036854775807LL},
      {"bytes 0-9223372036854775807/*", true, 0, 9223372036854775807LL, kStar},
      // Not a satisfied range of bytes.
      {"", false, 0, 0, 0},
      {"bytes */1000", false, 0, 0, 0},
      {"bytes 0-15", false, 0, 0, 0},
      {"bytes0-15/16", false, 0, 0, 0},
      {"bytes=0-15/16", false, 0, 0, 0},
      {"items 0-15/16", false, 0, 0, 0},
      {"bytes 15-0/16", false, 0, 0, 0},
      {"bytes 0-16/16", false, 0, 0, 0},
      {"bytes -1-15/16", false, 0, 0, 0},
      {"bytes +0-15/16", false, 0, 0, 0},
      {"bytes 0x0-15/16", false, 0, 0, 0},
      {"bytes 0-15/16x", false, 0, 0, 0},
      {"bytes 0-15/16, bytes 20-30/40", false, 0, 0, 0},
      {"bytes 0-15/-16", false, 0, 0, 0},
      {"bytes 0-9223372036854775808/*", false, 0, 0, 0},
      {"bytes 0-1/99999999999999999999", false, 0, 0, 0},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.value));
    ContentRange range;
    range.first = range.last = range.total = 42;
    ASSERT_EQ(c.parses, ParseContentRange(c.value, range));
    if (c.parses) {
      EXPECT_EQ(c.first, range.first);
      EXPECT_EQ(c.last, range.last);
      EXPECT_EQ(c.total, range.total);
    } else {
      EXPECT_EQ(42, range.first) << "left as it was";
      EXPECT_EQ(42, range.total);
    }
  }
}

// What a 416 says of the resource: its total, or nothing.
TEST(HttpContentRange, AnUnsatisfiedRangeGivesTheTotalOnlyWhenItIsANumber) {
  const struct {
    std::string value;
    bool parses;
    std::int64_t total;
  } cases[] = {
      {"bytes */1000", true, 1000},
      {"bytes */0", true, 0},
      {" Bytes * / 9223372036854775807 ", true, 9223372036854775807LL},
      {"", false, 0},
      {"bytes */*", false, 0},
      {"bytes */", false, 0},
      {"bytes */-1", false, 0},
      {"bytes */+5", false, 0},
      {"bytes */12abc", false, 0},
      {"bytes */9223372036854775808", false, 0},
      {"bytes 0-9/1000", false, 0},
      {"*/1000", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.value));
    std::int64_t total = 42;
    ASSERT_EQ(c.parses, ParseUnsatisfiedRange(c.value, total));
    EXPECT_EQ(c.parses ? c.total : 42, total);
  }
}

}  // namespace
}  // namespace ql::http
