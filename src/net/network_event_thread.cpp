#include "net/network_event_thread.h"

#include <algorithm>
#include <vector>

#include "net/socket_list.h"
#include "net/socket_listener.h"
#include "net/tcp_socket.h"
#include "platform/platform.h"

namespace ql::net {
namespace {

using platform::CriticalSectionGuard;

struct WaitItem {
  SocketEntry* entry;  // stays valid for the cycle: while the thread runs, only its scan frees entries
  platform::EventHandle event;
};

// With the list lock held.
void EndThread() {
  RemoveDeadSocketEntries();
  eventThreadRunning = 0;
  eventThreadStop = 0;
}

bool ReportAsClosed(const TcpSocket& owner) {
  std::uint32_t now = platform::TickCount();
  return (owner.deadlineArmed != 0 && DeadlinePassed(owner.deadline, now)) || eventThreadStop != 0;
}

// With the list lock held: the entry's listener if the entry is still
// watched; a listener called earlier in the cycle may have closed its socket,
// cleared its mask or freed it.
SocketListener* WatchedListener(const SocketEntry& entry) {
  if (entry.dead || entry.mask == 0 || entry.owner == nullptr) return nullptr;
  return entry.owner->listener;
}

// With the list lock held: whether some entry would be waited on now.
bool AnyEntryToWaitOn() {
  for (std::size_t i = 0; i < SocketEntryCount(); ++i) {
    SocketEntry* entry = SocketEntryAt(i);
    if (!entry->dead && entry->mask != 0 && entry->owner != nullptr && !ReportAsClosed(*entry->owner)) return true;
  }
  return false;
}

// Backwards, so that removing an entry never moves one still to be visited.
// Sockets past their deadline are reported after the lock is released, each
// looked at again just before its call. The thread ends only in a locked
// region that finds nothing to wait on after those calls, and its flag stays
// set until then: a selection made by one of the listeners is seen by that
// region (and starts no second thread), one stored later sees the flag clear
// and starts a new thread. False when the thread has ended.
bool Scan(std::vector<WaitItem>& waitList) {
  std::vector<SocketEntry*> closed;
  {
    CriticalSectionGuard guard(SocketListLock());
    waitList.clear();
    for (std::size_t i = SocketEntryCount(); i-- > 0;) {
      SocketEntry* entry = SocketEntryAt(i);
      if (entry->dead) {
        RemoveSocketEntry(i);
      } else if (entry->mask == 0 || entry->owner == nullptr) {
        continue;
      } else if (ReportAsClosed(*entry->owner)) {
        closed.push_back(entry);
      } else {
        waitList.push_back({entry, entry->event});
      }
    }
    if (waitList.empty() && closed.empty()) {
      EndThread();
      return false;
    }
  }
  for (SocketEntry* entry : closed) {
    SocketListener* listener;
    {
      CriticalSectionGuard guard(SocketListLock());
      listener = WatchedListener(*entry);
    }
    if (listener != nullptr) listener->OnClose(0);
  }
  if (!waitList.empty()) return true;
  CriticalSectionGuard guard(SocketListLock());
  if (AnyEntryToWaitOn()) return true;
  EndThread();
  return false;
}

// False when the enumeration failed in a way that ends the thread.
bool ServeSignalled(SocketEntry& entry, platform::EventHandle event) {
  platform::SocketHandle handle;
  {
    CriticalSectionGuard guard(SocketListLock());
    handle = entry.handle;
  }
  platform::NetworkEvents record{};
  if (platform::EventEnumerate(handle, event, &record) != 0) {
    if (platform::SocketError() != platform::kWsaEnotsock) return false;
    CriticalSectionGuard guard(SocketListLock());
    entry.dead = 1;
    return true;
  }
  SocketListener* listener = nullptr;
  {
    CriticalSectionGuard guard(SocketListLock());
    listener = WatchedListener(entry);
  }
  if (listener != nullptr) DispatchNetworkEvents(*listener, record.networkEvents);
  return true;
}

// One wait serves at most one socket: the lowest signalled position.
bool ServeBatch(const WaitItem* batch, std::uint32_t count) {
  platform::EventHandle events[platform::kMaxWaitEvents];
  for (std::uint32_t i = 0; i < count; ++i) events[i] = batch[i].event;
  std::uint32_t result = platform::EventWaitAny(count, events, kEventWaitMilliseconds);
  // An event closed since the scan; its retired entry goes in the next one.
  if (result == platform::kWaitFailed) return platform::SocketError() == platform::kErrorInvalidHandle;
  if (result == platform::kWaitTimeout) return true;
  if (result >= count) return false;
  return ServeSignalled(*batch[result].entry, events[result]);
}

bool ServeBatches(const std::vector<WaitItem>& waitList) {
  for (std::size_t first = 0; first < waitList.size(); first += platform::kMaxWaitEvents) {
    auto count = static_cast<std::uint32_t>(std::min<std::size_t>(platform::kMaxWaitEvents, waitList.size() - first));
    if (!ServeBatch(&waitList[first], count)) return false;
  }
  return true;
}

unsigned NetworkEventThread(void*) {
  std::vector<WaitItem> waitList;
  while (Scan(waitList)) {
    if (!ServeBatches(waitList)) {
      CriticalSectionGuard guard(SocketListLock());
      EndThread();
      return 0;
    }
  }
  return 0;
}

}  // namespace

void EnsureNetworkEventThread() {
  {
    CriticalSectionGuard guard(SocketListLock());
    if (eventThreadRunning) return;
    eventThreadRunning = 1;
  }
  if (!platform::StartThread(NetworkEventThread, nullptr)) {
    CriticalSectionGuard guard(SocketListLock());
    EndThread();
  }
}

void DispatchNetworkEvents(SocketListener& listener, int word) {
  switch (word) {
    case platform::kFdRead: listener.OnRead(0); break;
    case platform::kFdWrite: listener.OnWrite(0); break;
    case platform::kFdAccept: listener.OnAccept(0); break;
    case platform::kFdConnect: listener.OnConnect(0); break;
    case platform::kFdClose: listener.OnClose(0); break;
    default: break;
  }
}

bool DeadlinePassed(std::uint32_t deadline, std::uint32_t now) { return deadline <= now; }

}  // namespace ql::net
