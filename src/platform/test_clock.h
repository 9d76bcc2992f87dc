// For tests only: replaces the library's clock (TickCount) and the waits
// measured on it (SleepMilliseconds, and a blocking receive's timeout) while
// a test clock lives, so that a test makes seconds pass at once and still
// sees each wait asked for, its length, and what ends it early. The clock
// stands still until the test advances it; a receive still returns as soon
// as its bytes come or its socket is closed, and times out only once the
// test clock has passed its timeout. Free of system headers.
#pragma once

#include <chrono>
#include <cstdint>

namespace ql::platform {

class TestClock {
 public:
  enum class Sleeps {
    kHeld,        // a sleep ends once the test has advanced the clock past it
    kPassAtOnce,  // a sleep advances the clock by its length and returns
  };

  // One test clock at a time; it starts where the real clock stands.
  explicit TestClock(Sleeps sleeps = Sleeps::kHeld);
  // Every wait still pending ends as if its time had come, and the real
  // clock is back.
  ~TestClock();
  TestClock(const TestClock&) = delete;
  TestClock& operator=(const TestClock&) = delete;

  std::uint32_t Now() const;
  // Moves the clock on; every wait whose time has come then ends.
  void Advance(std::uint32_t milliseconds);
  // True once a wait (a held sleep or a receive with a timeout) is pending,
  // false when the deadline (real time) passes first.
  bool WaitPending(std::chrono::milliseconds deadline) const;
  // The length of the pending wait that began first; 0 when none is
  // pending (or a receive waits with no timeout at all).
  std::uint32_t PendingLength() const;
  // Sleeps asked for since the clock was made, their lengths summed.
  std::uint64_t Slept() const;
};

}  // namespace ql::platform
