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
#include <vector>

namespace ql::platform {

class TestClock {
 public:
  enum class Sleeps {
    kHeld,        // a sleep ends once the test has advanced the clock past it
    kPassAtOnce,  // a sleep advances the clock by its length and returns
  };
  enum class Receives {
    // A receive times out once the test has advanced the clock past its
    // timeout.
    kHeld,
    // A receive that finds nothing to read within a moment times out at
    // once, advancing the clock by its timeout: for a server that stays
    // silent, and only there.
    kTimeOutAtOnce,
  };

  // One test clock at a time; it starts where the real clock stands.
  explicit TestClock(Sleeps sleeps = Sleeps::kHeld, Receives receives = Receives::kHeld);
  // Every wait still pending ends as if its time had come, and the real
  // clock is back.
  ~TestClock();
  TestClock(const TestClock&) = delete;
  TestClock& operator=(const TestClock&) = delete;

  std::uint32_t Now() const;
  // Moves the clock on; every wait whose time has come then ends.
  void Advance(std::uint32_t milliseconds);
  // True once a held sleep, or a receive with a timeout on this clock, is
  // pending; false when the deadline (real time) passes first.
  bool WaitSleeping(std::chrono::milliseconds deadline) const;
  bool WaitReceiving(std::chrono::milliseconds deadline) const;
  // The length of the pending wait that began first; 0 when none is
  // pending (or a receive waits with no timeout at all).
  std::uint32_t PendingLength() const;
  // The receive timeouts that have passed on this clock, in order.
  std::vector<std::uint32_t> ReceiveTimeouts() const;
  // Sleeps asked for since the clock was made, their lengths summed.
  std::uint64_t Slept() const;
};

}  // namespace ql::platform
