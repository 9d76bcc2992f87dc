#include "platform/posix/network_readiness.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>

#include "platform/posix/socket_table.h"

namespace ql::platform::posix {
namespace {

int BitIndex(int event) {
  int index = 0;
  while ((event >> index) != 1) ++index;
  return index;
}

// True when the event was selected and enabled, and so is now recorded.
bool Record(EventObject& object, int event, int error) {
  bool armed = (object.mask & object.enabled & event) != 0;
  object.enabled &= ~event;
  if (!armed) return false;
  object.recorded |= event;
  object.errorCode[BitIndex(event)] = error;
  object.signalled = true;
  return true;
}

bool EvaluateStream(EventObject& object, int fd, short revents) {
  bool recorded = false;
  if (object.peerClosed) {
    // Nothing more arrives.
  } else if (revents & POLLERR) {
    // Taking the error (SO_ERROR or a failing peek) would hide the reset
    // from the application's own next call.
    object.peerClosed = true;
    recorded |= Record(object, kFdClose, kWsaEconnreset);
  } else if (revents & (POLLIN | POLLHUP)) {
    char byte;
    ssize_t peeked = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (peeked > 0) {
      recorded |= Record(object, kFdRead, 0);
    } else if (peeked == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      object.peerClosed = true;
      recorded |= Record(object, kFdClose, peeked == 0 ? 0 : WinsockErrorFromErrno(errno));
    }
  }
  if ((revents & POLLOUT) && !(revents & (POLLERR | POLLHUP))) recorded |= Record(object, kFdWrite, 0);
  return recorded;
}

// A socket that has not connected reports readiness for a connect that
// completed or failed, for one that was never started (which gives nothing),
// or for a pending connection once it listens.
bool EvaluateUnconnected(EventObject& object, int fd, short revents) {
  int error = 0;
  socklen_t size = sizeof error;
  ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
  if (error != 0) return Record(object, kFdConnect, WinsockErrorFromErrno(error));
  object.stream = Classify(fd);
  switch (object.stream) {
    case Stream::kListening: return Record(object, kFdAccept, 0);
    case Stream::kConnected: {
      bool connected = Record(object, kFdConnect, 0);
      return EvaluateStream(object, fd, revents) || connected;
    }
    case Stream::kUnconnected: return false;
  }
  return false;
}

}  // namespace

Stream Classify(int fd) {
  int listening = 0;
  socklen_t size = sizeof listening;
  if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening) return Stream::kListening;
  sockaddr_storage peer;
  socklen_t peerSize = sizeof peer;
  return ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) == 0 ? Stream::kConnected
                                                                               : Stream::kUnconnected;
}

short PollInterest(const EventObject& object) {
  int armed = object.mask & object.enabled;
  if (object.socket == kInvalidSocket || armed == 0) return 0;
  switch (object.stream) {
    case Stream::kListening: return (armed & kFdAccept) ? POLLIN : 0;
    case Stream::kUnconnected:
      // Readable covers a socket that has started listening since.
      return POLLIN | POLLOUT;
    case Stream::kConnected: {
      short events = 0;
      if ((armed & (kFdRead | kFdClose)) && !object.peerClosed) events |= POLLIN;
      if (armed & kFdWrite) events |= POLLOUT;
      return events;
    }
  }
  return 0;
}

bool EvaluateReadiness(EventObject& object, int fd, short revents) {
  switch (object.stream) {
    case Stream::kListening: return Record(object, kFdAccept, 0);
    case Stream::kUnconnected: return EvaluateUnconnected(object, fd, revents);
    case Stream::kConnected: return EvaluateStream(object, fd, revents);
  }
  return false;
}

}  // namespace ql::platform::posix
