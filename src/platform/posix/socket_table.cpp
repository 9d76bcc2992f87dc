#include "platform/posix/socket_table.h"

#include "platform/posix/system_calls.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <vector>

namespace ql::platform::posix {
namespace {

struct SocketState {
  bool open = false;
  bool closing = false;      // closed by the owner, descriptor kept for current users
  bool interrupted = false;  // every call from now on fails with 10004
  bool nonBlocking = false;
  int users = 0;
  std::uint32_t generation = 0;
};

// A handle is its descriptor in the low 32 bits and, above them, the number
// of the registration that made it. A thread may hold a handle it read just
// before another thread closed it; once the descriptor's number is in use
// again, that stale handle still names no socket rather than the new one.
constexpr bool kTagged = sizeof(SocketHandle) >= 8;
std::uint32_t lastGeneration = 0;

std::size_t DescriptorOf(SocketHandle s) { return static_cast<std::uint32_t>(s); }
std::uint32_t GenerationOf(SocketHandle s) {
  return kTagged ? static_cast<std::uint32_t>(static_cast<std::uint64_t>(s) >> 32) : 0;
}

// Never destroyed: a detached thread (the event thread, or one a host left
// running) may still close a socket while the process runs its exit handlers.
std::mutex tableLock;
std::vector<SocketState>& Table() {
  static auto* table = new std::vector<SocketState>;
  return *table;
}

SocketState* Find(SocketHandle s) {
  auto& table = Table();
  std::size_t fd = DescriptorOf(s);
  return fd < table.size() && table[fd].open && table[fd].generation == GenerationOf(s) ? &table[fd] : nullptr;
}

}  // namespace

SocketHandle RegisterSocket(int fd) {
  std::lock_guard<std::mutex> guard(tableLock);
  auto& table = Table();
  if (static_cast<std::size_t>(fd) >= table.size()) table.resize(fd + 1);
  table[fd] = SocketState{};
  table[fd].open = true;
  if (!kTagged) return static_cast<SocketHandle>(fd);
  // Never 0, so no handle equals its bare descriptor number.
  if (++lastGeneration == 0) ++lastGeneration;
  table[fd].generation = lastGeneration;
  return static_cast<SocketHandle>((static_cast<std::uint64_t>(lastGeneration) << 32) | static_cast<std::uint32_t>(fd));
}

SocketUse::SocketUse(SocketHandle s, Purpose purpose) : fd_(-1) {
  std::lock_guard<std::mutex> guard(tableLock);
  SocketState* state = Find(s);
  if (state == nullptr || state->closing) {
    SetThreadError(kWsaEnotsock);
    return;
  }
  if (state->interrupted && purpose == kTransfer) {
    SetThreadError(kWsaEintr);
    return;
  }
  ++state->users;
  fd_ = static_cast<int>(DescriptorOf(s));
}

// The descriptor is released outside the lock: the system cannot give its
// number to a new socket before the close, and the emptied entry already
// refuses a stale handle.
SocketUse::~SocketUse() {
  if (fd_ < 0) return;
  bool release = false;
  {
    std::lock_guard<std::mutex> guard(tableLock);
    SocketState& state = Table()[fd_];
    if (--state.users == 0 && state.closing) {
      state = SocketState{};
      release = true;
    }
  }
  if (release) posix::Sys().close(fd_);
}

bool SocketUse::Closed() const {
  std::lock_guard<std::mutex> guard(tableLock);
  return Table()[fd_].closing || Table()[fd_].interrupted;
}

bool SocketUse::NonBlocking() const {
  std::lock_guard<std::mutex> guard(tableLock);
  return Table()[fd_].nonBlocking;
}

void SetNonBlocking(SocketHandle s, bool on) {
  std::lock_guard<std::mutex> guard(tableLock);
  if (SocketState* state = Find(s)) state->nonBlocking = on;
}

}  // namespace ql::platform::posix

namespace ql::platform {

// A close from another thread must wake a call blocked on the socket, which
// close() alone does not do on Linux: shut the socket down, and let the last
// thread still inside a call release the descriptor.
int SocketClose(SocketHandle s) {
  int fd = static_cast<int>(posix::DescriptorOf(s));
  {
    std::lock_guard<std::mutex> guard(posix::tableLock);
    posix::SocketState* state = posix::Find(s);
    if (state == nullptr || state->closing) {
      SetThreadError(kWsaEnotsock);
      return kSocketError;
    }
    if (state->users > 0) {
      state->closing = true;
      posix::Sys().shutdown(fd, SHUT_RDWR);
      return 0;
    }
    *state = posix::SocketState{};
  }
  // As in ~SocketUse, outside the lock.
  posix::Sys().close(fd);
  return 0;
}

}  // namespace ql::platform

namespace ql::platform {

// The shutdown wakes a receive, send or accept blocked on the socket and
// makes every one that starts later return at once; the flag turns what they
// return into 10004, and a blocking connect looks at it between its waits.
int SocketInterrupt(SocketHandle s) {
  std::lock_guard<std::mutex> guard(posix::tableLock);
  posix::SocketState* state = posix::Find(s);
  if (state == nullptr || state->closing) {
    SetThreadError(kWsaEnotsock);
    return kSocketError;
  }
  state->interrupted = true;
  posix::Sys().shutdown(static_cast<int>(posix::DescriptorOf(s)), SHUT_RDWR);
  return 0;
}

}  // namespace ql::platform
