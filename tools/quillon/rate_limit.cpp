#include "rate_limit.h"

#include <algorithm>
#include <thread>

#include "console.h"

namespace quillon_cli {
namespace {

constexpr auto kNap = std::chrono::milliseconds(50);

}  // namespace

void RateLimit::Wait(std::int64_t done) {
  if (!started_) {
    started_ = true;
    start_ = Clock::now();
  }
  if (limit_ <= 0) return;
  auto due = start_ + std::chrono::duration_cast<Clock::duration>(
                          std::chrono::duration<double>(static_cast<double>(done) / static_cast<double>(limit_)));
  while (!console::Interrupted()) {
    auto now = Clock::now();
    if (now >= due) return;
    std::this_thread::sleep_for(std::min<Clock::duration>(due - now, kNap));
  }
}

}  // namespace quillon_cli
