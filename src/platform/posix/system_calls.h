// The system calls the POSIX socket backend makes that tests may replace.
// The backend calls through Sys(): one pointer load when no test has
// replaced anything. Only the seams (platform/seams.h) change the table,
// through UseReplacedCalls in fault_injection.cpp.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <atomic>

namespace ql::platform::posix {

struct SystemCalls {
  ssize_t (*recv)(int fd, void* buffer, size_t length, int flags);
  ssize_t (*send)(int fd, const void* data, size_t length, int flags);
  int (*connect)(int fd, const sockaddr* address, socklen_t length);
  int (*shutdown)(int fd, int how);
  int (*close)(int fd);
  int (*poll)(pollfd* entries, nfds_t count, int milliseconds);
};

extern const SystemCalls kRealSystemCalls;
extern std::atomic<const SystemCalls*> activeSystemCalls;

inline const SystemCalls& Sys() { return *activeSystemCalls.load(std::memory_order_acquire); }

}  // namespace ql::platform::posix
