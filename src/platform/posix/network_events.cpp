// Network event objects over poll(), giving the event thread Winsock's
// meanings: a socket selects events on one event object; the object records
// each selected event that occurs, with its error, and is signalled; waiting
// returns the lowest signalled object; enumerating hands over the record and
// resets the object.
//
// Conditions are noticed when a socket is selected and while some thread
// waits on its event object; readiness becomes events as follows:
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
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/posix/socket_table.h"

namespace ql::platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kEveryEvent = kFdRead | kFdWrite | kFdOob | kFdAccept | kFdConnect | kFdClose;
constexpr int kErrorInvalidParameter = 87;
constexpr std::uint32_t kInfinite = 0xffffffff;
constexpr int kRecheckMilliseconds = 10;

enum class Stream { kUnconnected, kListening, kConnected };

struct EventObject {
  SocketHandle socket = kInvalidSocket;
  ino_t identity = 0;  // a descriptor number reused for another socket is not this one
  int mask = 0;
  int enabled = 0;  // selected events that may be recorded now
  Stream stream = Stream::kUnconnected;
  bool peerClosed = false;
  int recorded = 0;
  int errorCode[10] = {};
  bool signalled = false;
};

// Handles are numbers that are never reused, so a closed handle is found
// missing rather than taken for a newer object.
struct Registry {
  std::mutex lock;
  std::unordered_map<std::uintptr_t, EventObject> objects;
  std::uintptr_t nextId = 1;

  EventObject* Find(EventHandle event) {
    auto it = objects.find(reinterpret_cast<std::uintptr_t>(event));
    return it == objects.end() ? nullptr : &it->second;
  }
  EventObject* FindBySocket(SocketHandle s) {
    for (auto& item : objects) {
      if (item.second.socket == s) return &item.second;
    }
    return nullptr;
  }
};

// Never destroyed: the detached event thread may still wait at exit.
Registry& Events() {
  static auto* registry = new Registry;
  return *registry;
}

ino_t Identity(int fd) {
  struct stat status;
  return ::fstat(fd, &status) == 0 ? status.st_ino : 0;
}

Stream Classify(int fd) {
  int listening = 0;
  socklen_t size = sizeof listening;
  if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening) return Stream::kListening;
  sockaddr_storage peer;
  socklen_t peerSize = sizeof peer;
  return ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) == 0 ? Stream::kConnected
                                                                                 : Stream::kUnconnected;
}

void Detach(EventObject& object) {
  object.socket = kInvalidSocket;
  object.mask = 0;
  object.recorded = 0;
}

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

short Interest(const EventObject& object) {
  int armed = object.mask & object.enabled;
  if (object.socket == kInvalidSocket || armed == 0) return 0;
  switch (object.stream) {
    case Stream::kListening:
      return (armed & kFdAccept) ? POLLIN : 0;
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
      recorded |= Record(object, kFdClose, peeked == 0 ? 0 : posix::WinsockErrorFromErrno(errno));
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
  if (error != 0) return Record(object, kFdConnect, posix::WinsockErrorFromErrno(error));
  object.stream = Classify(fd);
  switch (object.stream) {
    case Stream::kListening:
      return Record(object, kFdAccept, 0);
    case Stream::kConnected: {
      bool connected = Record(object, kFdConnect, 0);
      return EvaluateStream(object, fd, revents) || connected;
    }
    case Stream::kUnconnected:
      return false;
  }
  return false;
}

// True when the readiness recorded something new.
bool Evaluate(EventObject& object, int fd, short revents) {
  switch (object.stream) {
    case Stream::kListening: return Record(object, kFdAccept, 0);
    case Stream::kUnconnected: return EvaluateUnconnected(object, fd, revents);
    case Stream::kConnected: return EvaluateStream(object, fd, revents);
  }
  return false;
}

// Winsock records at selection what has already happened.
void EvaluateNow(EventObject& object, int fd) {
  pollfd entry{fd, Interest(object), 0};
  if (entry.events != 0 && ::poll(&entry, 1, 0) == 1) Evaluate(object, fd, entry.revents);
}

int RemainingMilliseconds(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

namespace posix {

void ReenableNetworkEvents(SocketHandle s, int events) {
  int savedErrno = errno;
  {
    Registry& registry = Events();
    std::lock_guard<std::mutex> guard(registry.lock);
    if (EventObject* object = registry.FindBySocket(s)) object->enabled |= events;
  }
  errno = savedErrno;
}

}  // namespace posix

EventHandle EventCreate() {
  Registry& registry = Events();
  std::lock_guard<std::mutex> guard(registry.lock);
  std::uintptr_t id = registry.nextId++;
  registry.objects.emplace(id, EventObject{});
  return reinterpret_cast<EventHandle>(id);
}

bool EventClose(EventHandle event) {
  Registry& registry = Events();
  std::lock_guard<std::mutex> guard(registry.lock);
  if (registry.objects.erase(reinterpret_cast<std::uintptr_t>(event)) == 0) {
    SetThreadError(kErrorInvalidHandle);
    return false;
  }
  return true;
}

// A socket selects on one event object at a time, and an event object
// serves one socket: a new selection replaces the old one on either side.
// Selecting makes the socket non-blocking, as in Winsock, even with mask 0.
int EventSelect(SocketHandle s, EventHandle event, int mask) {
  posix::SocketUse use(s);
  if (!use.ok()) return kSocketError;
  Registry& registry = Events();
  std::lock_guard<std::mutex> guard(registry.lock);
  EventObject* object = registry.Find(event);
  if (object == nullptr) {
    SetThreadError(kWsaEinval);
    return kSocketError;
  }
  int flags = ::fcntl(use.fd(), F_GETFL);
  if (flags < 0 || ::fcntl(use.fd(), F_SETFL, flags | O_NONBLOCK) < 0) {
    posix::SetSocketErrorFromErrno(errno);
    return kSocketError;
  }
  posix::SetNonBlocking(s, true);
  if (EventObject* previous = registry.FindBySocket(s)) Detach(*previous);
  object->socket = s;
  object->identity = Identity(use.fd());
  object->mask = mask & kEveryEvent;
  object->enabled = kEveryEvent;
  object->stream = Classify(use.fd());
  object->peerClosed = false;
  object->recorded = 0;
  for (int& code : object->errorCode) code = 0;
  EvaluateNow(*object, use.fd());
  return 0;
}

// Sockets that are ready but whose readiness records nothing new (a socket
// that never connected, data held back by a disabled FD_READ) stay ready; the
// wait leaves them out and looks at them again only every kRecheckMilliseconds,
// so that it sleeps instead of spinning on them.
std::uint32_t EventWaitAny(std::uint32_t count, const EventHandle* events, std::uint32_t milliseconds) {
  if (count == 0 || count > kMaxWaitEvents || events == nullptr) {
    SetThreadError(kErrorInvalidParameter);
    return kWaitFailed;
  }
  Registry& registry = Events();
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  bool exhausted[kMaxWaitEvents] = {};
  for (bool first = true;; first = false) {
    std::deque<posix::SocketUse> uses;
    std::vector<pollfd> polled;
    std::vector<std::uint32_t> indices;
    {
      std::lock_guard<std::mutex> guard(registry.lock);
      for (std::uint32_t i = 0; i < count; ++i) {
        if (registry.Find(events[i]) == nullptr) {
          SetThreadError(kErrorInvalidHandle);
          return kWaitFailed;
        }
      }
      for (std::uint32_t i = 0; i < count; ++i) {
        if (registry.Find(events[i])->signalled) return i;
      }
      if (!first && milliseconds != kInfinite && Clock::now() >= deadline) return kWaitTimeout;
      for (std::uint32_t i = 0; i < count; ++i) {
        EventObject& object = *registry.Find(events[i]);
        short interest = Interest(object);
        if (exhausted[i] || interest == 0) continue;
        posix::SocketUse& use = uses.emplace_back(object.socket);
        // Closing a socket ends its selection.
        if (!use.ok() || Identity(use.fd()) != object.identity) {
          uses.pop_back();
          Detach(object);
          continue;
        }
        polled.push_back(pollfd{use.fd(), interest, 0});
        indices.push_back(i);
      }
    }
    bool recheck = std::find(exhausted, exhausted + count, true) != exhausted + count;
    int timeout = milliseconds == kInfinite ? -1 : RemainingMilliseconds(deadline);
    if (recheck && (timeout < 0 || timeout > kRecheckMilliseconds)) timeout = kRecheckMilliseconds;
    if (::poll(polled.data(), polled.size(), timeout) < 0 && errno != EINTR) {
      posix::SetSocketErrorFromErrno(errno);
      return kWaitFailed;
    }
    if (recheck) std::fill(exhausted, exhausted + count, false);
    std::lock_guard<std::mutex> guard(registry.lock);
    for (std::size_t k = 0; k < polled.size(); ++k) {
      if (polled[k].revents == 0) continue;
      EventObject* object = registry.Find(events[indices[k]]);
      bool sameSocket = object != nullptr && object->socket == static_cast<SocketHandle>(polled[k].fd);
      if (!sameSocket || uses[k].Closed() || !Evaluate(*object, polled[k].fd, polled[k].revents)) {
        exhausted[indices[k]] = true;
      }
    }
  }
}

// The record belongs to the socket's selection; the event object named is
// the one reset. Enumerating through an event object that has been closed
// still hands over the socket's record, as Winsock does when only the reset
// fails.
int EventEnumerate(SocketHandle s, EventHandle event, NetworkEvents* out) {
  posix::SocketUse use(s);
  if (!use.ok()) return kSocketError;
  Registry& registry = Events();
  std::lock_guard<std::mutex> guard(registry.lock);
  *out = NetworkEvents{};
  EventObject* selection = registry.FindBySocket(s);
  if (selection != nullptr && selection->identity == Identity(use.fd())) {
    out->networkEvents = selection->recorded;
    for (int i = 0; i < 10; ++i) out->errorCode[i] = selection->errorCode[i];
    selection->recorded = 0;
    for (int& code : selection->errorCode) code = 0;
  }
  if (EventObject* object = registry.Find(event)) object->signalled = false;
  return 0;
}

}  // namespace ql::platform
