#include "platform/posix/fault_injection.h"

#include <errno.h>
#include <unistd.h>

#include <condition_variable>
#include <functional>
#include <mutex>

#include "platform/posix/socket_table.h"
#include "platform/posix/system_calls.h"

namespace ql::platform::posix {

namespace {

constexpr int kCalls = 6;

struct Plan {
  std::mutex lock;
  std::condition_variable entered;
  int enteredCount[kCalls] = {};
  int failAt[kCalls] = {};  // 0: no fault planted
  int failErrno[kCalls] = {};
  std::function<void()> onEntry[kCalls];
};

Plan* plan = nullptr;

// True when this call is the one planted to fail; errno is then set.
bool Enter(SystemCall call) {
  int i = static_cast<int>(call);
  std::function<void()> action;
  bool fail;
  int error;
  {
    std::lock_guard<std::mutex> guard(plan->lock);
    int count = ++plan->enteredCount[i];
    plan->entered.notify_all();
    action.swap(plan->onEntry[i]);
    fail = plan->failAt[i] != 0 && plan->failAt[i] == count;
    error = plan->failErrno[i];
  }
  if (action) action();
  if (fail) errno = error;
  return fail;
}

ssize_t Recv(int fd, void* buffer, size_t length, int flags) {
  return Enter(SystemCall::kRecv) ? -1 : ::recv(fd, buffer, length, flags);
}
ssize_t Send(int fd, const void* data, size_t length, int flags) {
  return Enter(SystemCall::kSend) ? -1 : ::send(fd, data, length, flags);
}
int Connect(int fd, const sockaddr* address, socklen_t length) {
  return Enter(SystemCall::kConnect) ? -1 : ::connect(fd, address, length);
}
int Shutdown(int fd, int how) { return Enter(SystemCall::kShutdown) ? -1 : ::shutdown(fd, how); }
int Close(int fd) { return Enter(SystemCall::kClose) ? -1 : ::close(fd); }
int Poll(pollfd* entries, nfds_t count, int milliseconds) {
  return Enter(SystemCall::kPoll) ? -1 : ::poll(entries, count, milliseconds);
}

const SystemCalls kInjectedCalls = {Recv, Send, Connect, Shutdown, Close, Poll};

// The errno that the backend reports as the Winsock number.
int ErrnoFor(int winsockError) {
  for (int e = 1; e < 256; ++e)
    if (WinsockErrorFromErrno(e) == winsockError) return e;
  return EINVAL;
}

}  // namespace

// The plan is never freed: a thread still inside a replaced call when the
// injector ends must find it.
FaultInjector::FaultInjector() {
  static Plan* const kept = new Plan;
  {
    std::lock_guard<std::mutex> guard(kept->lock);
    for (int i = 0; i < kCalls; ++i) {
      kept->enteredCount[i] = kept->failAt[i] = kept->failErrno[i] = 0;
      kept->onEntry[i] = nullptr;
    }
  }
  plan = kept;
  activeSystemCalls.store(&kInjectedCalls, std::memory_order_release);
}

FaultInjector::~FaultInjector() { activeSystemCalls.store(&kRealSystemCalls, std::memory_order_release); }

void FaultInjector::FailNth(SystemCall call, int nth, int winsockError) {
  int i = static_cast<int>(call);
  std::lock_guard<std::mutex> guard(plan->lock);
  plan->failAt[i] = plan->enteredCount[i] + nth;
  plan->failErrno[i] = ErrnoFor(winsockError);
}

void FaultInjector::OnNextEntry(SystemCall call, std::function<void()> action) {
  std::lock_guard<std::mutex> guard(plan->lock);
  plan->onEntry[static_cast<int>(call)] = std::move(action);
}

bool FaultInjector::WaitEntered(SystemCall call, int count, std::chrono::milliseconds deadline) {
  int i = static_cast<int>(call);
  std::unique_lock<std::mutex> guard(plan->lock);
  return plan->entered.wait_for(guard, deadline, [&] { return plan->enteredCount[i] >= count; });
}

int FaultInjector::Entered(SystemCall call) const {
  std::lock_guard<std::mutex> guard(plan->lock);
  return plan->enteredCount[static_cast<int>(call)];
}

}  // namespace ql::platform::posix
