#include <gtest/gtest.h>

#include <string>

#include "http/retry_after.h"

namespace ql::http {
namespace {

TEST(HttpRetryAfter, SecondsAndDatesBecomeTheWaitFromNow) {
  // 784111777 is Sun, 06 Nov 1994 08:49:37 GMT.
  const std::int64_t now = 784111777;
  struct {
    const char* value;
    bool readable;
    std::int64_t milliseconds;
  } cases[] = {
      {"0", true, 0},
      {" 3 ", true, 3000},
      {"86400", true, 86400000},
      {"99999999999999999999999", true, 999999999000},
      {"Sun, 06 Nov 1994 08:49:40 GMT", true, 3000},
      {"Mon, 07 Nov 1994 08:49:37 GMT", true, 86400000},
      {"Sun, 06 Nov 1994 08:49:30 GMT", true, 0},  // already past
      {"Tue, 01 Mar 2000 00:00:00 GMT", true, (951868800 - now) * 1000},
      {"", false, 0},
      {"-1", false, 0},
      {"1.5", false, 0},
      {"soon", false, 0},
      {"Sun, 06 Nov 1994 08:49:37 UTC", false, 0},
      {"Sun, 32 Nov 1994 08:49:37 GMT", false, 0},
      {"Sunday, 06-Nov-94 08:49:37 GMT", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    std::int64_t milliseconds = -7;
    EXPECT_EQ(c.readable, ParseRetryAfter(c.value, now, milliseconds));
    if (c.readable) {
      EXPECT_EQ(c.milliseconds, milliseconds);
    }
  }
}

}  // namespace
}  // namespace ql::http
