/*
 * Sorts failures into transient and final, and keeps the count that sets the wait: Take must come
 * before Delay, since each retry taken doubles the next wait up to the limit.
 */
#include "source/retry_policy.h"

#include <ctime>

#include "http/retry_after.h"
#include "platform/platform.h"
#include "quillon.h"

namespace ql::source {

bool IsTransientError(int code) {
  return code == platform::kWsaEconnrefused || code == platform::kWsaEconnreset || code == platform::kWsaEconnaborted ||
         code == platform::kWsaEtimedout || code == QL_ERR_BODY_ENDED;
}

bool IsTransientStatus(int status) {
  return status == 408 || status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
}

bool RetryBudget::Take() {
  if (taken_ >= allowed_) return false;
  ++taken_;
  return true;
}

std::uint32_t RetryBudget::Delay(const std::string& retryAfter) const {
  std::int64_t asked = 0;
  if (!retryAfter.empty() && http::ParseRetryAfter(retryAfter, static_cast<std::int64_t>(std::time(nullptr)), asked))
    return asked < kLongestRetryDelayMilliseconds ? static_cast<std::uint32_t>(asked) : kLongestRetryDelayMilliseconds;
  std::uint32_t delay = kFirstRetryDelayMilliseconds;
  // The first retry waits 100 ms, the fourth 800; the seventh reaches 6400 and is cut to 5000.
  // Stopping at the limit also keeps delay from overflowing however large taken_ grows.
  for (int i = 1; i < taken_ && delay < kLongestRetryDelayMilliseconds; ++i) delay *= 2;
  return delay < kLongestRetryDelayMilliseconds ? delay : kLongestRetryDelayMilliseconds;
}

}  // namespace ql::source
