#include "platform/posix/socket_table.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <vector>

namespace ql::platform::posix {
namespace {

struct SocketState {
  bool open = false;
  bool closing = false;  // closed by the owner, descriptor kept for current users
  bool nonBlocking = false;
  int users = 0;
};

std::mutex tableLock;
std::vector<SocketState>& Table() {
  static std::vector<SocketState> table;
  return table;
}

SocketState* Find(SocketHandle s) {
  auto& table = Table();
  return s < table.size() && table[s].open ? &table[s] : nullptr;
}

}  // namespace

SocketHandle RegisterSocket(int fd) {
  std::lock_guard<std::mutex> guard(tableLock);
  auto& table = Table();
  if (static_cast<std::size_t>(fd) >= table.size()) table.resize(fd + 1);
  table[fd] = SocketState{};
  table[fd].open = true;
  return static_cast<SocketHandle>(fd);
}

SocketUse::SocketUse(SocketHandle s) : fd_(-1) {
  std::lock_guard<std::mutex> guard(tableLock);
  SocketState* state = Find(s);
  if (state == nullptr || state->closing) {
    SetThreadError(kWsaEnotsock);
    return;
  }
  ++state->users;
  fd_ = static_cast<int>(s);
}

SocketUse::~SocketUse() {
  if (fd_ < 0) return;
  std::lock_guard<std::mutex> guard(tableLock);
  SocketState& state = Table()[fd_];
  if (--state.users == 0 && state.closing) {
    ::close(fd_);
    state = SocketState{};
  }
}

bool SocketUse::Closed() const {
  std::lock_guard<std::mutex> guard(tableLock);
  return Table()[fd_].closing;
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
  std::lock_guard<std::mutex> guard(posix::tableLock);
  posix::SocketState* state = posix::Find(s);
  if (state == nullptr || state->closing) {
    SetThreadError(kWsaEnotsock);
    return kSocketError;
  }
  int fd = static_cast<int>(s);
  if (state->users == 0) {
    ::close(fd);
    *state = posix::SocketState{};
  } else {
    state->closing = true;
    ::shutdown(fd, SHUT_RDWR);
  }
  return 0;
}

}  // namespace ql::platform
