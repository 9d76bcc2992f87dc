// The process-wide list of every socket handle the socket classes opened,
// tying each handle to its socket object, event object and selected events,
// and the two flags of the network event thread.
//
// One lock guards the list, its entries and both flags. Every function here
// but SocketEntryAt takes it; the lock is re-entrant, so code that must see
// several entries or flags at once holds SocketListLock() around the calls.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/platform.h"

namespace ql::net {

class TcpSocket;

struct SocketEntry {
  platform::SocketHandle handle;  // kInvalidSocket once retired
  TcpSocket* owner;               // null once retired; not owned
  platform::EventHandle event;
  int mask;  // selected network events; 0: not watched
  int dead;  // retired, waiting to be removed
};

platform::CriticalSection& SocketListLock();

// Set while a network event thread runs (or is being started), cleared by
// the thread when it ends. Guarded by SocketListLock().
extern int eventThreadRunning;
// Asks a running thread to report every watched socket as closed and end.
extern int eventThreadStop;

void AddSocketEntry(platform::SocketHandle handle, TcpSocket* owner);
// The first entry with handle, or null. The pointer is only good while the
// caller holds SocketListLock(): an entry retired while no event thread runs
// is freed at once.
SocketEntry* FindSocketEntry(platform::SocketHandle handle);
// Retires the first entry with handle. A running event thread removes it in
// its next scan; without one nothing else would, so it is removed here.
void MarkSocketEntryDead(platform::SocketHandle handle);
// Frees the entry at index and closes the gap; an index past the end does
// nothing.
void RemoveSocketEntry(std::size_t index);
// Frees every retired entry, keeping the order of the rest.
void RemoveDeadSocketEntries();

// Update the first entry with handle, if there is one.
void SetSocketEntryEvent(platform::SocketHandle handle, platform::EventHandle event);
void SetSocketEntryMask(platform::SocketHandle handle, int mask);

std::size_t SocketEntryCount();
// Only while holding SocketListLock().
SocketEntry* SocketEntryAt(std::size_t index);
// A copy of every entry, in list order.
std::vector<SocketEntry> SocketListSnapshot();

bool EventThreadRunning();
void RequestEventThreadStop();

}  // namespace ql::net
