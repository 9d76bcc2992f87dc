// For tests of the POSIX build only: replaces the socket backend's system
// calls (recv, send, connect, shutdown, close, poll) while an injector
// lives, to fail the nth call of one of them with a Winsock error, or to
// learn that a thread has entered one. Not part of platform.h, and free of
// system headers so that a test can include it.
#pragma once

#include <chrono>
#include <functional>

namespace ql::platform::posix {

enum class SystemCall { kRecv, kSend, kConnect, kShutdown, kClose, kPoll };

// One injector at a time. While it lives every call still reaches the real
// system call unless a planted fault takes its place.
class FaultInjector {
 public:
  FaultInjector();
  ~FaultInjector();
  FaultInjector(const FaultInjector&) = delete;
  FaultInjector& operator=(const FaultInjector&) = delete;

  // The nth call of `call` counted from now (1 for the next) does not reach
  // the system and fails as the system would with the errno that the
  // backend reports as winsockError ("fail the 3rd recv with 10054").
  void FailNth(SystemCall call, int nth, int winsockError);
  // Signalled just before a call of `call` reaches the system: true once
  // `count` calls have entered since the injector was made, false when the
  // deadline passes first.
  bool WaitEntered(SystemCall call, int count, std::chrono::milliseconds deadline);
  // Runs action once, on the thread of the next call of `call`, just before
  // that call reaches the system (to make something happen at exactly that
  // moment); the action may itself make replaced calls.
  void OnNextEntry(SystemCall call, std::function<void()> action);
  // Calls of `call` entered so far.
  int Entered(SystemCall call) const;
};

}  // namespace ql::platform::posix
