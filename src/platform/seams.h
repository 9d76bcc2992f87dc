// What the backends share of the tests' seams (fault_injection.h,
// test_clock.h): each backend calls the system through a table of its own,
// one pointer load while no test replaces anything, and its replaced calls
// come here to be counted, failed or timed. Free of system headers.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/fault_injection.h"

namespace ql::platform::seam {

// Implemented by each backend: puts its replaced call table in place while
// a fault injector or a test clock lives, its real one otherwise.
void UseReplacedCalls(bool replaced);

// Called by a replaced call just before it reaches the system: counts it,
// runs the action planted for it, and answers true when it is planted to
// fail, with the Winsock number to fail with. Unless told not to, it also
// tells a test waiting for the call that the call is inside; a call that
// can tell better when the system has it calls Inside itself.
bool Enter(SystemCall call, int* winsockError, bool inside = true);
void Inside(SystemCall call);

// The clock behind TickCount and SleepMilliseconds. Each backend defines
// kRealClock and activeClock; only a test clock changes activeClock.
struct ClockCalls {
  std::uint32_t (*tickCount)();
  void (*sleep)(std::uint32_t milliseconds);
};
extern const ClockCalls kRealClock;
extern std::atomic<const ClockCalls*> activeClock;

inline const ClockCalls& Clock() { return *activeClock.load(std::memory_order_acquire); }

// True while a test clock lives: a blocking receive then waits through
// ReceiveWait instead of the socket's own timeout.
bool TestClockLives();

// A blocking receive's timeout measured on the test clock: pending from its
// making to its end, so the test sees it and its length.
class ReceiveWait {
 public:
  explicit ReceiveWait(std::uint32_t milliseconds);  // 0: no timeout
  ~ReceiveWait();
  ReceiveWait(const ReceiveWait&) = delete;
  ReceiveWait& operator=(const ReceiveWait&) = delete;
  // The timeout has passed on the test clock.
  bool Passed() const;
  // The test clock has ended: the receive goes on as the system makes it.
  bool ClockGone() const;

 private:
  std::uint64_t id_;
  // A clock lived as the wait began: one ended just before finds the wait
  // gone at once, never waits on a generation that will not change.
  bool live_;
  std::uint64_t generation_;
  std::uint32_t start_;
  std::uint32_t length_;
};

}  // namespace ql::platform::seam
