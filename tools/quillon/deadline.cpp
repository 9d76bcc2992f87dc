/*
 * Holds one end time for the whole process, on the steady clock so that setting the system time
 * cannot move it; the other functions depend on Start having run.
 */
#include "deadline.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace quillon_cli::deadline {
namespace {

using Clock = std::chrono::steady_clock;
std::int64_t limit = 0;
Clock::time_point end;

}  // namespace

void Start(std::int64_t milliseconds) {
  limit = milliseconds;
  end = Clock::now() + std::chrono::milliseconds(milliseconds);
}

bool Set() { return limit > 0; }

bool Passed() { return Set() && Clock::now() >= end; }

std::int32_t Cut(std::int32_t timeout, std::int32_t fallback) {
  if (!Set()) return timeout;
  std::int64_t wanted = timeout > 0 ? timeout : fallback;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  // With 300 ms left a wait of 2500 becomes 300. Past the end, left is zero or negative and 1 is
  // returned, since 0 would select the default.
  return static_cast<std::int32_t>(std::max<std::int64_t>(1, std::min<std::int64_t>(wanted, left)));
}

std::string Exceeded() {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%g", static_cast<double>(limit) / 1000);
  return std::string("the whole transfer took longer than -m ") + seconds + " s";
}

}  // namespace quillon_cli::deadline
