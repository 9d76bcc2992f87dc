// Non-blocking connects awaited together with poll. The descriptor's own
// non-blocking flag is set directly, as a blocking connect does while it
// waits: the socket table's flag belongs to event selection.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <memory>

#include "platform/posix/socket_address.h"
#include "platform/posix/socket_table.h"
#include "platform/posix/system_calls.h"
#include "platform/resolver.h"

namespace ql::platform {
namespace {

int Fail(int error) {
  posix::SetSocketErrorFromErrno(error);
  return kSocketError;
}

int SetBlocking(int fd, bool blocking) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return -1;
  // Only O_NONBLOCK changes and the other status flags are carried over; F_SETFL is skipped when
  // the mode already fits.
  int wanted = blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK;
  return wanted == flags ? 0 : ::fcntl(fd, F_SETFL, wanted);
}

}  // namespace

// Returns 0 if the connection is made at once. An attempt still under way gives kSocketError with
// kWsaEwouldblock as the thread error, and SocketConnectPoll then tells how it ends.
int SocketConnectBegin(SocketHandle s, const void* address, int length) {
  posix::SocketUse use(s, posix::SocketUse::kTransfer);
  if (!use.ok()) return kSocketError;
  if (SetBlocking(use.fd(), false) != 0) return Fail(errno);
  posix::NativeAddress native(address, length);
  if (posix::Sys().connect(use.fd(), native.get(), native.length()) == 0) return 0;
  // A connect interrupted by a signal goes on in the background, so EINTR counts as pending just
  // like EINPROGRESS.
  if (errno == EINPROGRESS || errno == EINTR) {
    SetThreadError(kWsaEwouldblock);
    return kSocketError;
  }
  return Fail(errno);
}

// Returns how many attempts have ended, well or badly. With one socket connected, one refused and
// one still waiting it returns 2, and outcomes holds 0, a Winsock error and kWsaEwouldblock.
int SocketConnectPoll(const SocketHandle* sockets, int count, std::uint32_t milliseconds, int* outcomes) {
  if (count < 0 || count > kMaxConnectsPolled) {
    SetThreadError(kWsaEinval);
    return kSocketError;
  }
  // Each descriptor stays pinned to its handle for the whole wait.
  std::unique_ptr<posix::SocketUse> uses[kMaxConnectsPolled];
  pollfd entries[kMaxConnectsPolled];
  for (int i = 0; i < count; ++i) {
    uses[i] = std::make_unique<posix::SocketUse>(sockets[i]);
    if (!uses[i]->ok()) return kSocketError;
    entries[i] = pollfd{uses[i]->fd(), POLLOUT, 0};
  }
  int ready = posix::Sys().poll(entries, static_cast<nfds_t>(count), static_cast<int>(milliseconds));
  // A signal counts as a wait in which nothing ended: each outcome becomes kWsaEwouldblock and the
  // result is 0.
  if (ready < 0 && errno != EINTR) return Fail(errno);
  int ended = 0;
  for (int i = 0; i < count; ++i) {
    outcomes[i] = kWsaEwouldblock;
    if (ready <= 0 || entries[i].revents == 0) continue;
    int error = 0;
    socklen_t size = sizeof error;
    // An event only shows that the attempt is over; SO_ERROR says how. Reading it also clears it,
    // so the outcome stored here is the one to keep.
    if (::getsockopt(entries[i].fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    outcomes[i] = error == 0 ? 0 : posix::WinsockErrorFromErrno(error);
    ++ended;
  }
  return ended;
}

// Needed even after a connect that succeeded at once, since SocketConnectBegin leaves the
// descriptor non-blocking.
int SocketConnectEnd(SocketHandle s) {
  posix::SocketUse use(s);
  if (!use.ok()) return kSocketError;
  return SetBlocking(use.fd(), true) == 0 ? 0 : Fail(errno);
}

}  // namespace ql::platform
