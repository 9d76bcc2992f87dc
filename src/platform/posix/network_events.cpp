// Network event objects over poll(), giving the event thread Winsock's
// meanings: a socket selects events on one event object; the object records
// each selected event that occurs, with its error, and is signalled; waiting
// returns the lowest signalled object; enumerating hands over the record and
// resets the object. Conditions are noticed when a socket is selected and
// while some thread waits on its event object (network_readiness.h says how).
//
// Unlike Winsock: a socket accepted from a selected listener starts blocking
// and unselected; an event object serves one socket at a time; a condition
// that holds again at a re-enabling call is recorded at the next wait, not
// during the call; a failed connect's error is taken from the socket when it
// is recorded.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/posix/network_readiness.h"
#include "platform/posix/socket_table.h"
#include "platform/posix/system_calls.h"

namespace ql::platform {
namespace {

using posix::Classify;
using posix::EvaluateReadiness;
using posix::EventObject;
using posix::kEveryEvent;
using posix::PollInterest;

using Clock = std::chrono::steady_clock;

constexpr int kErrorInvalidParameter = 87;
constexpr std::uint32_t kInfinite = 0xffffffff;
constexpr int kRecheckMilliseconds = 10;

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

std::uint64_t Identity(int fd) {
  struct stat status;
  return ::fstat(fd, &status) == 0 ? status.st_ino : 0;
}

void Detach(EventObject& object) {
  object.socket = kInvalidSocket;
  object.mask = 0;
  object.recorded = 0;
}

// Winsock records at selection what has already happened.
void EvaluateNow(EventObject& object, int fd) {
  pollfd entry{fd, PollInterest(object), 0};
  if (entry.events != 0 && ::poll(&entry, 1, 0) == 1) EvaluateReadiness(object, fd, entry.revents);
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
    std::vector<SocketHandle> handles;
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
        short interest = PollInterest(object);
        if (exhausted[i] || interest == 0) continue;
        posix::SocketUse& use = uses.emplace_back(object.socket);
        // Closing a socket ends its selection.
        if (!use.ok() || Identity(use.fd()) != object.identity) {
          uses.pop_back();
          Detach(object);
          continue;
        }
        polled.push_back(pollfd{use.fd(), interest, 0});
        handles.push_back(object.socket);
        indices.push_back(i);
      }
    }
    bool recheck = std::find(exhausted, exhausted + count, true) != exhausted + count;
    int timeout = milliseconds == kInfinite ? -1 : RemainingMilliseconds(deadline);
    if (recheck && (timeout < 0 || timeout > kRecheckMilliseconds)) timeout = kRecheckMilliseconds;
    if (posix::Sys().poll(polled.data(), polled.size(), timeout) < 0 && errno != EINTR) {
      posix::SetSocketErrorFromErrno(errno);
      return kWaitFailed;
    }
    if (recheck) std::fill(exhausted, exhausted + count, false);
    std::lock_guard<std::mutex> guard(registry.lock);
    for (std::size_t k = 0; k < polled.size(); ++k) {
      if (polled[k].revents == 0) continue;
      EventObject* object = registry.Find(events[indices[k]]);
      bool sameSocket = object != nullptr && object->socket == handles[k];
      if (!sameSocket || uses[k].Closed() || !EvaluateReadiness(*object, polled[k].fd, polled[k].revents)) {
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
  if (out == nullptr) {
    SetThreadError(kWsaEfault);
    return kSocketError;
  }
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
