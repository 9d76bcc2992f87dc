// For tests only: replaces the socket backend's system calls while an
// injector lives, to fail the nth call of one of them with a Winsock error,
// or to learn that a thread has entered one. The same on both builds: on
// POSIX the calls are recv, send, connect, shutdown, close and poll; on
// Windows recv, send, connect, shutdown, closesocket, and the waits select
// and WSAWaitForMultipleEvents (kPoll). Not part of platform.h, and free of
// system headers so that a test can include it.
#pragma once

#include <chrono>
#include <functional>

namespace ql::platform {

// kPoll is every wait for readiness: a blocking connect waits there once the
// connect itself is under way, on both builds.
enum class SystemCall { kRecv, kSend, kConnect, kShutdown, kClose, kPoll };

// One injector at a time: making one starts afresh, forgetting what an
// older one planted and counted, and the older one's end then changes
// nothing. While it lives every call still reaches the real system call
// unless a planted fault takes its place.
class FaultInjector {
 public:
  FaultInjector();
  ~FaultInjector();
  FaultInjector(const FaultInjector&) = delete;
  FaultInjector& operator=(const FaultInjector&) = delete;

  // The nth call of `call` counted from now (1 for the next) does not reach
  // the system and fails as the system would with the error that the
  // backend reports as winsockError ("fail the 3rd recv with 10054").
  void FailNth(SystemCall call, int nth, int winsockError);
  // Signalled once a call of `call` is in the system's hands (just before
  // it reaches the system; on Windows a receive only once Winsock has it
  // under way): true once `count` calls have got there since the injector
  // was made, false when the deadline passes first.
  bool WaitEntered(SystemCall call, int count, std::chrono::milliseconds deadline);
  // Runs action once, on the thread of the next call of `call`, just before
  // that call reaches the system (to make something happen at exactly that
  // moment); the action may itself make replaced calls.
  void OnNextEntry(SystemCall call, std::function<void()> action);
  // Calls of `call` entered so far.
  int Entered(SystemCall call) const;
};

}  // namespace ql::platform
