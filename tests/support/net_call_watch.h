// Knowing that another thread is inside a socket call, so that a test acts
// on a call in progress rather than on one yet to start. Natively the POSIX
// backend's seam reports the moment the thread enters the system call.
// Under wine there is no seam: the thread raises a flag just before the
// call and the watch adds a pause. Tests that rely on the pause assert
// something only a call already in progress can give (10004 rather than
// 10038), so a late call makes them fail, never pass.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "support/net_sockets.h"

#if !defined(_WIN32)
#include "platform/posix/fault_injection.h"
#endif

namespace ql::test {

enum class BlockingCall { kRecv, kConnect };

class CallWatch {
 public:
  // Called by the thread that is about to make the call.
  void AboutToCall() { about_ = true; }

  // True once that thread is inside the call; false if it never got there.
  bool WaitInside(BlockingCall call) {
#if !defined(_WIN32)
    // A blocking connect waits in poll() once the connect itself is under way.
    auto entered =
        call == BlockingCall::kRecv ? platform::posix::SystemCall::kRecv : platform::posix::SystemCall::kPoll;
    return injector_.WaitEntered(entered, 1, kPromptly);
#else
    (void)call;
    if (!WaitUntil([&] { return about_.load(); }, kPromptly)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    return true;
#endif
  }

#if !defined(_WIN32)
  platform::posix::FaultInjector& Injector() { return injector_; }
#endif

 private:
  std::atomic<bool> about_{false};
#if !defined(_WIN32)
  platform::posix::FaultInjector injector_;
#endif
};

}  // namespace ql::test
