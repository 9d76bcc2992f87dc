// Whether a 206 carries what was asked: the exact range of a block read, and
// the byte 0 of the probe, against the length the source knows.
#include <gtest/gtest.h>

#include <string>

#include "http/partial_answer.h"

namespace ql::http {
namespace {

TEST(PartialAnswer, ABlockMustBeExactlyTheRangeAskedWithNoOtherTotal) {
  struct {
    const char* name;
    std::string contentRange;
    std::int64_t first, last, known;
    bool fits;
  } cases[] = {
      {"Exact", "bytes 100-199/1000", 100, 199, 1000, true},
      {"NoHeaderIsTakenAtItsWord", "", 100, 199, 1000, true},
      {"UnknownTotal", "bytes 100-199/*", 100, 199, 1000, true},
      {"AnyTotalWhereNoneIsKnown", "bytes 100-199/5000", 100, 199, -1, true},
      {"AnotherStart", "bytes 0-99/1000", 100, 199, 1000, false},
      {"EndsEarly", "bytes 100-150/1000", 100, 199, 1000, false},
      {"EndsLate", "bytes 100-299/1000", 100, 199, 1000, false},
      {"AnotherTotal", "bytes 100-199/2000", 100, 199, 1000, false},
      {"Unreadable", "bytes 100-199", 100, 199, 1000, false},
      {"Unsatisfied", "bytes */1000", 100, 199, 1000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.fits, PartialAnswerIs(c.contentRange, c.first, c.last, c.known));
  }
}

TEST(PartialAnswer, TheProbeMustCoverByteZero) {
  struct {
    const char* name;
    std::string contentRange;
    std::int64_t known;
    bool covers;
  } cases[] = {
      {"ByteZero", "bytes 0-0/1000", 1000, true},
      {"MoreThanItsByte", "bytes 0-99/1000", 1000, true},
      {"NoHeader", "", 1000, true},
      {"NoTotal", "bytes 0-0/*", 1000, true},
      {"AnyTotalWithoutALength", "bytes 0-0/77", -1, true},
      {"Elsewhere", "bytes 1-1/1000", 1000, false},
      {"AnotherLength", "bytes 0-0/999", 1000, false},
      {"Unreadable", "bytes zero", 1000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.covers, PartialAnswerCoversByteZero(c.contentRange, c.known));
  }
}

}  // namespace
}  // namespace ql::http
