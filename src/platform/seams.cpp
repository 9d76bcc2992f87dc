// The tests' fault injector and test clock, shared by both backends; each
// backend supplies only its call tables and how a planted failure sets the
// error.
#include "platform/seams.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/test_clock.h"

namespace ql::platform {

namespace {

// The numeric value of a SystemCall indexes the arrays sized by this without a check, so those
// values must stay within 0 to 5.
constexpr int kCalls = 6;

// The lock guards every field. The two counts differ because a replaced receive is entered before
// the system has it under way: Enter always raises enteredCount, while insideCount may follow
// later through Inside.
struct Plan {
  std::mutex lock;
  std::condition_variable entered;
  int enteredCount[kCalls] = {};
  int insideCount[kCalls] = {};
  int failAt[kCalls] = {};  // 0: no fault planted
  int failError[kCalls] = {};
  std::function<void()> onEntry[kCalls];
};

// Sleepers, receives and waiting tests all share the one condition variable, so each change must
// notify all of them; waking a single waiter could pick one whose condition does not hold.
struct ClockState {
  mutable std::mutex lock;
  mutable std::condition_variable changed;
  TestClock::Sleeps sleeps = TestClock::Sleeps::kHeld;
  TestClock::Receives receives = TestClock::Receives::kHeld;
  std::uint32_t now = 0;
  std::uint64_t slept = 0;
  std::uint64_t generation = 0;  // one more for every clock made or ended
  // Not reset by a new clock, so a wait left over from an earlier one erases its own entry and no
  // other.
  std::uint64_t nextWait = 0;
  struct Wait {
    bool sleep;
    std::uint32_t length;
  };
  std::map<std::uint64_t, Wait> pending;  // by when it began
  std::vector<std::uint32_t> receiveTimeouts;
};

// Never freed: a thread still inside a replaced call or a wait when its
// injector or clock ends must find them.
Plan& ThePlan() {
  static Plan* const plan = new Plan;
  return *plan;
}
ClockState& TheClock() {
  static ClockState* const clock = new ClockState;
  return *clock;
}

// The injector and the clock made last. One that ends after a newer one was
// made (a thread that outlived its test held it) must not uninstall the newer.
std::mutex installLock;
const FaultInjector* currentInjector = nullptr;
const TestClock* currentClock = nullptr;
std::atomic<bool> clockLives{false};

// Called with installLock held. The replaced calls stay in place until both the injector and the
// clock are gone, so ending one does not disable the other.
void UpdateCalls() { seam::UseReplacedCalls(currentInjector != nullptr || currentClock != nullptr); }

std::uint32_t TestTickCount() {
  ClockState& clock = TheClock();
  std::lock_guard<std::mutex> guard(clock.lock);
  return clock.now;
}

void TestSleep(std::uint32_t milliseconds) {
  ClockState& clock = TheClock();
  std::unique_lock<std::mutex> guard(clock.lock);
  clock.slept += milliseconds;
  // A sleep that passes at once is added to the total but never becomes pending, so WaitSleeping
  // does not see it.
  if (clock.sleeps == TestClock::Sleeps::kPassAtOnce) {
    clock.now += milliseconds;
    clock.changed.notify_all();
    return;
  }
  const std::uint64_t id = clock.nextWait++;
  const std::uint64_t generation = clock.generation;
  const std::uint32_t start = clock.now;
  clock.pending[id] = {true, milliseconds};
  clock.changed.notify_all();
  // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it
  // gives 32. A changed generation ends the sleep however little time has passed.
  clock.changed.wait(guard, [&] { return clock.generation != generation || clock.now - start >= milliseconds; });
  clock.pending.erase(id);
}

const seam::ClockCalls kTestClock = {TestTickCount, TestSleep};

}  // namespace

namespace seam {

bool Enter(SystemCall call, int* winsockError, bool inside) {
  Plan& plan = ThePlan();
  int i = static_cast<int>(call);
  std::function<void()> action;
  bool fail;
  {
    std::lock_guard<std::mutex> guard(plan.lock);
    int count = ++plan.enteredCount[i];
    if (inside) {
      ++plan.insideCount[i];
      plan.entered.notify_all();
    }
    // Swapping empties the slot, so the action runs for one entry only.
    action.swap(plan.onEntry[i]);
    // Decided before the action runs: a failure the action plants for this same call can hit only
    // a later entry.
    fail = plan.failAt[i] != 0 && plan.failAt[i] == count;
    *winsockError = plan.failError[i];
  }
  // Runs with the lock released, so the action may itself use the injector or make replaced calls
  // without deadlock.
  if (action) action();
  return fail;
}

void Inside(SystemCall call) {
  Plan& plan = ThePlan();
  std::lock_guard<std::mutex> guard(plan.lock);
  ++plan.insideCount[static_cast<int>(call)];
  plan.entered.notify_all();
}

bool TestClockLives() { return clockLives.load(std::memory_order_acquire); }

ReceiveWait::ReceiveWait(std::uint32_t milliseconds) {
  ClockState& clock = TheClock();
  std::lock_guard<std::mutex> guard(clock.lock);
  id_ = clock.nextWait++;
  clock.pending[id_] = {false, milliseconds};
  clock.changed.notify_all();
  start_ = clock.now;
  length_ = milliseconds;
  // Read under the same lock as the generation. A clock that is ending clears clockLives before it
  // raises the generation, so a wait begun between the two steps sees no live clock, and one begun
  // earlier sees the generation change.
  live_ = clockLives.load(std::memory_order_acquire);
  generation_ = clock.generation;
}

ReceiveWait::~ReceiveWait() {
  ClockState& clock = TheClock();
  std::lock_guard<std::mutex> guard(clock.lock);
  clock.pending.erase(id_);
}

bool ReceiveWait::Passed() const {
  ClockState& clock = TheClock();
  std::lock_guard<std::mutex> guard(clock.lock);
  if (!live_ || length_ == 0 || clock.generation != generation_) return false;
  // Moves the clock only as far as is still needed, never back: a wait of 500 begun at 1000 with
  // the clock at 1200 sets it to 1500.
  if (clock.receives == TestClock::Receives::kTimeOutAtOnce && clock.now - start_ < length_)
    clock.now = start_ + length_;
  if (clock.now - start_ < length_) return false;
  // Each true answer adds an entry, so a receive must stop asking after the first.
  clock.receiveTimeouts.push_back(length_);
  clock.changed.notify_all();
  return true;
}

bool ReceiveWait::ClockGone() const {
  ClockState& clock = TheClock();
  std::lock_guard<std::mutex> guard(clock.lock);
  return !live_ || clock.generation != generation_;
}

}  // namespace seam

FaultInjector::FaultInjector() {
  Plan& plan = ThePlan();
  {
    // The plan is emptied before the replaced calls are installed, so counting starts from zero
    // for this injector.
    std::lock_guard<std::mutex> guard(plan.lock);
    for (int i = 0; i < kCalls; ++i) {
      plan.enteredCount[i] = plan.insideCount[i] = plan.failAt[i] = plan.failError[i] = 0;
      plan.onEntry[i] = nullptr;
    }
  }
  std::lock_guard<std::mutex> guard(installLock);
  currentInjector = this;
  UpdateCalls();
}

FaultInjector::~FaultInjector() {
  std::lock_guard<std::mutex> guard(installLock);
  if (currentInjector != this) return;
  currentInjector = nullptr;
  UpdateCalls();
}

void FaultInjector::FailNth(SystemCall call, int nth, int winsockError) {
  Plan& plan = ThePlan();
  int i = static_cast<int>(call);
  std::lock_guard<std::mutex> guard(plan.lock);
  // Counts from now, not from the injector's making: after 3 entries, nth 2 stores 5 and the fifth
  // entry fails. Equality makes the failure happen once, and a new plan for the same call replaces
  // the old one.
  plan.failAt[i] = plan.enteredCount[i] + nth;
  plan.failError[i] = winsockError;
}

void FaultInjector::OnNextEntry(SystemCall call, std::function<void()> action) {
  Plan& plan = ThePlan();
  std::lock_guard<std::mutex> guard(plan.lock);
  plan.onEntry[static_cast<int>(call)] = std::move(action);
}

bool FaultInjector::WaitEntered(SystemCall call, int count, std::chrono::milliseconds deadline) {
  Plan& plan = ThePlan();
  int i = static_cast<int>(call);
  std::unique_lock<std::mutex> guard(plan.lock);
  // The count is the total since the injector was made, so calls already inside satisfy it at
  // once. False means the deadline passed first.
  return plan.entered.wait_for(guard, deadline, [&] { return plan.insideCount[i] >= count; });
}

int FaultInjector::Entered(SystemCall call) const {
  Plan& plan = ThePlan();
  std::lock_guard<std::mutex> guard(plan.lock);
  return plan.enteredCount[static_cast<int>(call)];
}

TestClock::TestClock(Sleeps sleeps, Receives receives) {
  ClockState& clock = TheClock();
  {
    std::lock_guard<std::mutex> guard(clock.lock);
    clock.sleeps = sleeps;
    clock.receives = receives;
    // Asks the real clock directly, because an earlier test clock may still be the active one.
    clock.now = seam::kRealClock.tickCount();
    clock.slept = 0;
    clock.receiveTimeouts.clear();
    // Releases waits that began under an earlier clock. It comes before clockLives is set, so a
    // receive that sees this clock live also holds its generation.
    ++clock.generation;
    clock.changed.notify_all();
  }
  // Taken only after the clock's lock is released, since the destructor takes installLock first
  // and the clock's lock inside it; nesting them the other way round here could deadlock.
  std::lock_guard<std::mutex> guard(installLock);
  currentClock = this;
  clockLives = true;
  seam::activeClock.store(&kTestClock, std::memory_order_release);
  UpdateCalls();
}

TestClock::~TestClock() {
  std::lock_guard<std::mutex> guard(installLock);
  if (currentClock != this) return;
  currentClock = nullptr;
  clockLives = false;
  // The real clock is back before the waits are released, so a woken thread that reads the time
  // again gets real ticks.
  seam::activeClock.store(&seam::kRealClock, std::memory_order_release);
  UpdateCalls();
  ClockState& clock = TheClock();
  std::lock_guard<std::mutex> clockGuard(clock.lock);
  ++clock.generation;
  clock.changed.notify_all();
}

std::uint32_t TestClock::Now() const { return TestTickCount(); }

void TestClock::Advance(std::uint32_t milliseconds) {
  ClockState& clock = TheClock();
  std::lock_guard<std::mutex> guard(clock.lock);
  clock.now += milliseconds;
  clock.changed.notify_all();
}

namespace {
bool WaitFor(bool sleep, std::chrono::milliseconds deadline) {
  ClockState& clock = TheClock();
  std::unique_lock<std::mutex> guard(clock.lock);
  // Checks before waiting, so a wait already pending counts. The deadline runs on real time, as
  // the test clock may be standing still.
  return clock.changed.wait_for(guard, deadline, [&] {
    for (const auto& wait : clock.pending)
      if (wait.second.sleep == sleep) return true;
    return false;
  });
}
}  // namespace

bool TestClock::WaitSleeping(std::chrono::milliseconds deadline) const { return WaitFor(true, deadline); }
bool TestClock::WaitReceiving(std::chrono::milliseconds deadline) const { return WaitFor(false, deadline); }

std::uint32_t TestClock::PendingLength() const {
  ClockState& clock = TheClock();
  std::lock_guard<std::mutex> guard(clock.lock);
  // Keys grow with each wait, so the map's first entry is the oldest one still pending.
  return clock.pending.empty() ? 0 : clock.pending.begin()->second.length;
}

std::vector<std::uint32_t> TestClock::ReceiveTimeouts() const {
  ClockState& clock = TheClock();
  std::lock_guard<std::mutex> guard(clock.lock);
  return clock.receiveTimeouts;
}

std::uint64_t TestClock::Slept() const {
  ClockState& clock = TheClock();
  std::lock_guard<std::mutex> guard(clock.lock);
  return clock.slept;
}

}  // namespace ql::platform
