// --limit-rate: holds a transfer back until its average rate is down to the
// limit, waking often enough to notice Ctrl-C.
#pragma once

#include <chrono>
#include <cstdint>

namespace quillon_cli {

class RateLimit {
 public:
  explicit RateLimit(std::int64_t bytesPerSecond) : limit_(bytesPerSecond) {}

  // Called before more bytes are fetched, done bytes in; the clock starts at
  // the first call.
  void Wait(std::int64_t done);

 private:
  using Clock = std::chrono::steady_clock;
  std::int64_t limit_;  // 0: none
  bool started_ = false;
  Clock::time_point start_;
};

}  // namespace quillon_cli
