// POSIX backend internals: the table that keeps a socket's descriptor alive
// while any thread is inside a call on it, and errno → Winsock numbers.
#pragma once

#include "platform/platform.h"

namespace ql::platform::posix {

// Pins the descriptor behind a handle for the length of one call. A close
// from another thread shuts the socket down (waking blocked calls) but leaves
// the descriptor open until the last SocketUse has ended, so its number is
// never reused under a thread that is still inside a call on it.
class SocketUse {
 public:
  // A receive, send, connect or accept refuses an interrupted socket; other
  // calls still reach it, as they do on Windows.
  enum Purpose { kControl, kTransfer };
  explicit SocketUse(SocketHandle s, Purpose purpose = kControl);
  ~SocketUse();
  SocketUse(const SocketUse&) = delete;
  SocketUse& operator=(const SocketUse&) = delete;

  // False when the handle is not an open socket (the thread error is then
  // 10038), or for a transfer on an interrupted one (10004).
  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // True when the handle was closed or interrupted while this use was in
  // progress.
  bool Closed() const;
  // True when the socket was switched to non-blocking (event selection does).
  bool NonBlocking() const;

 private:
  int fd_;
};

// Records a new descriptor. The handle is the descriptor number with the
// registration's own number above it, so no two registrations share a handle.
SocketHandle RegisterSocket(int fd);
// Marks whether the socket is non-blocking, so an empty receive maps to
// 10035 (would block) rather than 10060 (timed out).
void SetNonBlocking(SocketHandle s, bool on);

// Called by the socket calls that re-enable a recorded network event in
// Winsock: a receive (FD_READ), an accept (FD_ACCEPT), a send that would
// block (FD_WRITE). Keeps errno. In network_events.cpp.
void ReenableNetworkEvents(SocketHandle s, int events);

int WinsockErrorFromErrno(int error);
// Stores the Winsock number for errno in the thread's last-error value.
void SetSocketErrorFromErrno(int error);

}  // namespace ql::platform::posix
