// The Winsock calls the Win32 backend makes that tests may replace: the
// transfers, connect, shutdown and close, and every wait a blocking call
// makes (select, WSAWaitForMultipleEvents). The backend calls through Sys():
// one pointer load when no test has replaced anything. Only the seams
// (platform/seams.h) change the table, through UseReplacedCalls in
// fault_injection.cpp.
#pragma once

#include <winsock2.h>

#include <atomic>

namespace ql::platform::win32 {

struct SystemCalls {
  int(WSAAPI* recv)(SOCKET s, char* buffer, int length, int flags);
  int(WSAAPI* send)(SOCKET s, const char* data, int length, int flags);
  int(WSAAPI* connect)(SOCKET s, const sockaddr* address, int length);
  int(WSAAPI* shutdown)(SOCKET s, int how);
  int(WSAAPI* closesocket)(SOCKET s);
  int(WSAAPI* select)(int unused, fd_set* readable, fd_set* writable, fd_set* failed, timeval* wait);
  DWORD(WSAAPI* waitForMultipleEvents)
  (DWORD count, const WSAEVENT* events, BOOL all, DWORD milliseconds, BOOL alertable);
};

extern const SystemCalls kRealSystemCalls;
extern std::atomic<const SystemCalls*> activeSystemCalls;

inline const SystemCalls& Sys() { return *activeSystemCalls.load(std::memory_order_acquire); }

}  // namespace ql::platform::win32
