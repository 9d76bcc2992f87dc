// Which failures are worth another attempt, how many attempts one read or
// download may spend on them, and how long to wait before each: 100 ms,
// doubling, at most 5 s, or what the server's Retry-After asks, up to 5 s.
#pragma once

#include <cstdint>
#include <string>

namespace ql::source {

constexpr std::uint32_t kFirstRetryDelayMilliseconds = 100;
constexpr std::uint32_t kLongestRetryDelayMilliseconds = 5000;

// A connection refused, reset or cut short, and a receive that timed out.
bool IsTransientError(int code);
// 408, 429, 500, 502, 503 and 504: the server says "not now", not "no".
bool IsTransientStatus(int status);

class RetryBudget {
 public:
  explicit RetryBudget(int allowed) : allowed_(allowed) {}

  // True, and the retry counted, while the budget lasts.
  bool Take();
  // The wait before the retry last taken.
  std::uint32_t Delay(const std::string& retryAfter) const;

 private:
  int allowed_;
  int taken_ = 0;
};

}  // namespace ql::source
