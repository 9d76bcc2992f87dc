// One network event object of the POSIX backend, and how poll() readiness of
// its socket becomes the network events Winsock would record:
//   listening socket readable                 FD_ACCEPT
//   connect completed / failed                FD_CONNECT (+ FD_WRITE) / FD_CONNECT with the error
//   stream readable, a byte can be peeked     FD_READ
//   stream readable, peek gives end of stream FD_CLOSE
//   stream error (reset)                      FD_CLOSE with 10054
//   stream writable                           FD_WRITE
// Data waiting before the peer's close is reported as FD_READ; FD_CLOSE
// follows once it has been received, as Winsock holds FD_CLOSE back. A
// recorded event is not recorded again until the call that re-enables it in
// Winsock (sockets.cpp reports those calls): FD_READ after a receive, FD_ACCEPT
// after an accept, FD_WRITE after a send that would block. FD_CONNECT and
// FD_CLOSE occur once. FD_OOB is never recorded.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace ql::platform::posix {

constexpr int kEveryEvent = kFdRead | kFdWrite | kFdOob | kFdAccept | kFdConnect | kFdClose;

enum class Stream { kUnconnected, kListening, kConnected };

struct EventObject {
  SocketHandle socket = kInvalidSocket;
  std::uint64_t identity = 0;  // a descriptor number reused for another socket is not this one
  int mask = 0;
  int enabled = 0;  // selected events that may be recorded now
  Stream stream = Stream::kUnconnected;
  bool peerClosed = false;
  int recorded = 0;
  int errorCode[10] = {};
  bool signalled = false;
};

Stream Classify(int fd);
// The poll() events that could record something for the object now; 0 when
// nothing could.
short PollInterest(const EventObject& object);
// Records what the readiness means; true when something new was recorded.
bool EvaluateReadiness(EventObject& object, int fd, short revents);

}  // namespace ql::platform::posix
