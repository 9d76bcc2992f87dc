/*
 * Keeps heap-allocated entries in one vector, in the order they were added, and finds them by
 * linear search on the handle. An entry is added, given its event and mask, then retired; it is
 * freed either at once or by a later sweep, depending on eventThreadRunning. Functions here call
 * each other with the lock already held, which works only because it is re-entrant.
 */
#include "net/socket_list.h"

#include <algorithm>
#include <memory>

namespace ql::net {

int eventThreadRunning = 0;
int eventThreadStop = 0;

namespace {

using platform::CriticalSectionGuard;
using platform::SocketHandle;

// Never destroyed: a detached event thread may still be inside a cycle while
// the process runs its exit handlers.
std::vector<std::unique_ptr<SocketEntry>>& Entries() {
  // Each entry has its own allocation, so its address survives growth of the vector and removal of
  // its neighbours.
  static auto* entries = new std::vector<std::unique_ptr<SocketEntry>>;
  return *entries;
}

}  // namespace

platform::CriticalSection& SocketListLock() {
  static auto* lock = new platform::CriticalSection;
  return *lock;
}

void AddSocketEntry(SocketHandle handle, TcpSocket* owner) {
  CriticalSectionGuard guard(SocketListLock());
  // Duplicates are not checked: if a handle is listed twice, searches reach the older entry.
  Entries().push_back(std::make_unique<SocketEntry>(SocketEntry{handle, owner, nullptr, 0, 0}));
}

SocketEntry* FindSocketEntry(SocketHandle handle) {
  CriticalSectionGuard guard(SocketListLock());
  for (auto& entry : Entries()) {
    if (entry->handle == handle) return entry.get();
  }
  return nullptr;
}

void MarkSocketEntryDead(SocketHandle handle) {
  // Retired entries hold kInvalidSocket too, so searching for it could match one of them.
  if (handle == platform::kInvalidSocket) return;
  CriticalSectionGuard guard(SocketListLock());
  auto& entries = Entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SocketEntry& entry = *entries[i];
    if (entry.handle != handle) continue;
    entry.dead = 1;
    entry.handle = platform::kInvalidSocket;
    entry.owner = nullptr;
    // This frees what the reference entry names, so nothing may touch it afterwards.
    if (!eventThreadRunning) RemoveSocketEntry(i);
    return;
  }
}

void RemoveSocketEntry(std::size_t index) {
  CriticalSectionGuard guard(SocketListLock());
  auto& entries = Entries();
  // Later entries move down: after removing index 1 of 3, the old index 2 is at 1, so an index
  // scan must look at 1 again.
  if (index < entries.size()) entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(index));
}

void RemoveDeadSocketEntries() {
  CriticalSectionGuard guard(SocketListLock());
  auto& entries = Entries();
  entries.erase(std::remove_if(entries.begin(), entries.end(), [](auto& entry) { return entry->dead != 0; }),
                entries.end());
}

void SetSocketEntryEvent(SocketHandle handle, platform::EventHandle event) {
  if (handle == platform::kInvalidSocket) return;
  CriticalSectionGuard guard(SocketListLock());
  if (SocketEntry* entry = FindSocketEntry(handle)) entry->event = event;
}

void SetSocketEntryMask(SocketHandle handle, int mask) {
  if (handle == platform::kInvalidSocket) return;
  CriticalSectionGuard guard(SocketListLock());
  if (SocketEntry* entry = FindSocketEntry(handle)) entry->mask = mask;
}

std::size_t SocketEntryCount() {
  CriticalSectionGuard guard(SocketListLock());
  return Entries().size();
}

SocketEntry* SocketEntryAt(std::size_t index) {
  auto& entries = Entries();
  return index < entries.size() ? entries[index].get() : nullptr;
}

// The copied owner and event are plain pointers; the copy does not keep what they point to alive
// once the lock is released.
std::vector<SocketEntry> SocketListSnapshot() {
  CriticalSectionGuard guard(SocketListLock());
  std::vector<SocketEntry> copy;
  copy.reserve(Entries().size());
  for (auto& entry : Entries()) copy.push_back(*entry);
  return copy;
}

bool EventThreadRunning() {
  CriticalSectionGuard guard(SocketListLock());
  return eventThreadRunning != 0;
}

// Only sets the flag, without waiting for the thread to end.
void RequestEventThreadStop() {
  CriticalSectionGuard guard(SocketListLock());
  eventThreadStop = 1;
}

}  // namespace ql::net
