// What a connection asks while it waits for the network, so that a host can
// stop a transfer at any moment: during a name look-up, a connect, a TLS
// handshake or a receive, not only between receives.
#pragma once

#include <cstdint>

namespace ql::net {

class PollHook {
 public:
  // True ends the wait, and the call that waited fails with kPollStopped.
  virtual bool PollStop() = 0;

 protected:
  ~PollHook() = default;
};

// The longest a wait goes on without asking the hook.
constexpr std::uint32_t kPollMilliseconds = 50;
// The library's result code for a transfer the host stopped, left as the
// thread's error by a call that a hook ended.
constexpr int kPollStopped = -5;

}  // namespace ql::net
