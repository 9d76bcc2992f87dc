// Knowing that another thread is inside a socket call, so that a test acts
// on a call in progress rather than on one yet to start. The backend's
// system-call seam reports the moment the thread enters the system call, on
// both builds.
#pragma once

#include "platform/fault_injection.h"
#include "support/net_sockets.h"

namespace ql::test {

enum class BlockingCall { kRecv, kConnect };

class CallWatch {
 public:
  // True once that thread is inside the call; false if it never got there.
  bool WaitInside(BlockingCall call) {
    // A blocking connect waits in poll() (select() on Windows) once the
    // connect itself is under way.
    auto entered = call == BlockingCall::kRecv ? platform::SystemCall::kRecv : platform::SystemCall::kPoll;
    return injector_.WaitEntered(entered, 1, kPromptly);
  }

  platform::FaultInjector& Injector() { return injector_; }

 private:
  platform::FaultInjector injector_;
};

}  // namespace ql::test
