// The POSIX backend's replaced system calls, in place while a fault injector
// or a test clock lives (platform/seams.h): each is counted and may be
// failed, and a blocking receive times out on the test clock.
#include "platform/posix/fault_injection.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/posix/socket_table.h"
#include "platform/posix/system_calls.h"
#include "platform/seams.h"

namespace ql::platform::posix {

namespace {

// How often a receive timed on the test clock looks again at the clock.
constexpr int kClockSliceMilliseconds = 10;

// The errno that the backend reports as the Winsock number.
int ErrnoFor(int winsockError) {
  for (int e = 1; e < 256; ++e)
    if (WinsockErrorFromErrno(e) == winsockError) return e;
  return EINVAL;
}

// True when this call is the one planted to fail; errno is then set.
bool Fails(SystemCall call) {
  int winsockError = 0;
  if (!seam::Enter(call, &winsockError)) return false;
  errno = ErrnoFor(winsockError);
  return true;
}

std::uint32_t ReceiveTimeout(int fd) {
  timeval tv{};
  socklen_t size = sizeof tv;
  if (::getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, &size) != 0) return 0;
  return static_cast<std::uint32_t>(tv.tv_sec * 1000 + (tv.tv_usec + 999) / 1000);
}

// A blocking receive waits for its bytes in short slices and times out once
// the test clock has passed the socket's timeout, as the system would have
// once that much real time had passed. A close from another thread shuts
// the socket down, which ends the slice at once.
ssize_t ClockedRecv(int fd, void* buffer, size_t length, int flags) {
  const int mode = ::fcntl(fd, F_GETFL);
  if (mode < 0 || (mode & O_NONBLOCK) != 0 || (flags & MSG_DONTWAIT) != 0) return ::recv(fd, buffer, length, flags);
  seam::ReceiveWait wait(ReceiveTimeout(fd));
  for (;;) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, kClockSliceMilliseconds) != 0 || wait.ClockGone()) break;
    if (wait.Passed()) {
      errno = EAGAIN;
      return -1;
    }
  }
  return ::recv(fd, buffer, length, flags);
}

ssize_t Recv(int fd, void* buffer, size_t length, int flags) {
  if (Fails(SystemCall::kRecv)) return -1;
  return seam::TestClockLives() ? ClockedRecv(fd, buffer, length, flags) : ::recv(fd, buffer, length, flags);
}
ssize_t Send(int fd, const void* data, size_t length, int flags) {
  return Fails(SystemCall::kSend) ? -1 : ::send(fd, data, length, flags);
}
int Connect(int fd, const sockaddr* address, socklen_t length) {
  return Fails(SystemCall::kConnect) ? -1 : ::connect(fd, address, length);
}
int Shutdown(int fd, int how) { return Fails(SystemCall::kShutdown) ? -1 : ::shutdown(fd, how); }
int Close(int fd) { return Fails(SystemCall::kClose) ? -1 : ::close(fd); }
int Poll(pollfd* entries, nfds_t count, int milliseconds) {
  return Fails(SystemCall::kPoll) ? -1 : ::poll(entries, count, milliseconds);
}

const SystemCalls kReplacedCalls = {Recv, Send, Connect, Shutdown, Close, Poll};

}  // namespace

}  // namespace ql::platform::posix

namespace ql::platform::seam {

void UseReplacedCalls(bool replaced) {
  posix::activeSystemCalls.store(replaced ? &posix::kReplacedCalls : &posix::kRealSystemCalls,
                                 std::memory_order_release);
}

}  // namespace ql::platform::seam
