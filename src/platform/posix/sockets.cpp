// Berkeley sockets made to answer as Winsock does: 0 / -1 results, Winsock
// error numbers in the thread's last-error value, Winsock option numbers.
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>

#include "platform/posix/socket_address.h"
#include "platform/posix/socket_table.h"
#include "platform/posix/system_calls.h"

namespace ql::platform {
namespace {

using posix::SetSocketErrorFromErrno;
using posix::SocketUse;
using posix::Sys;

// Translates an errno value into the thread's Winsock error and yields -1, so a failing path is a
// single return. The errno is passed in because any later call may overwrite it.
int Fail(int error) {
  SetSocketErrorFromErrno(error);
  return kSocketError;
}

// Winsock flag bits differ from Linux's only in MSG_WAITALL.
int MessageFlags(int flags) {
  int mapped = flags & (MSG_OOB | MSG_PEEK | MSG_DONTROUTE);
  // Winsock's MSG_WAITALL is 0x8, a bit Linux gives another meaning. Flags 0xA thus become
  // MSG_PEEK | MSG_WAITALL, and bits not named here are dropped silently.
  if (flags & 0x8) mapped |= MSG_WAITALL;
  // Without MSG_NOSIGNAL, sending to a peer that has gone raises SIGPIPE, which ends the process
  // by default; with it the send fails with EPIPE.
  return mapped | MSG_NOSIGNAL;
}

// A call that returned because another thread closed the socket reports
// what Winsock reports for a blocking call cancelled by closesocket.
int Interrupted() {
  SetThreadError(kWsaEintr);
  return kSocketError;
}

// Winsock gives timeouts as a 32-bit count of milliseconds, POSIX wants a timeval: 1500 becomes 1
// s and 500000 us. Zero means no timeout on both sides.
int SetMilliseconds(int fd, int option, const void* value, int length) {
  if (value == nullptr || length < 4) return Fail(EFAULT);
  std::uint32_t ms;
  std::memcpy(&ms, value, 4);
  timeval tv{};
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  return ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) == 0 ? 0 : Fail(errno);
}

// Accepts values shorter than an int, such as a one-byte flag: the missing bytes stay zero, so on
// a little-endian machine a single byte 1 is read as 1. Bytes past the fourth are ignored.
int SetInt(int fd, int level, int option, const void* value, int length) {
  if (value == nullptr || length < 1) return Fail(EFAULT);
  int v = 0;
  std::memcpy(&v, value, length < 4 ? length : 4);
  return ::setsockopt(fd, level, option, &v, sizeof v) == 0 ? 0 : Fail(errno);
}

// Winsock's linger is two 16-bit fields, the native one two ints, so the fields are widened one by
// one: {1, 5} means linger on for 5 seconds.
int SetLinger(int fd, const void* value, int length) {
  if (value == nullptr || length < 4) return Fail(EFAULT);
  std::uint16_t words[2];
  std::memcpy(words, value, 4);
  linger l{words[0] != 0, words[1]};
  return ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l) == 0 ? 0 : Fail(errno);
}

}  // namespace

SocketHandle SocketOpen(int family, int type, int protocol) {
  const int nativeFamily = posix::NativeFamily(family);
  if (nativeFamily < 0) {
    SetThreadError(kWsaEafnosupport);
    return kInvalidSocket;
  }
  int fd = ::socket(nativeFamily, type, protocol);
  if (fd < 0) {
    SetSocketErrorFromErrno(errno);
    return kInvalidSocket;
  }
  // Callers get the table's handle, which the other functions resolve through SocketUse.
  return posix::RegisterSocket(fd);
}

// A blocking connect is made as a non-blocking one whose completion is
// awaited in slices, so that an interrupt is seen within one slice: a
// shutdown wakes a connect already under way, but not one that had not yet
// begun when the interrupt came.
int SocketConnect(SocketHandle s, const void* address, int length) {
  SocketUse use(s, SocketUse::kTransfer);
  if (!use.ok()) return kSocketError;
  const int fd = use.fd();
  const bool blocking = !use.NonBlocking();
  // Kept so that the socket's own mode can be put back once the connect has ended.
  const int flags = ::fcntl(fd, F_GETFL);
  if (blocking && (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)) return Fail(errno);
  posix::NativeAddress native(address, length);
  int r = Sys().connect(fd, native.get(), native.length());
  int error = r == 0 ? 0 : errno;
  // EINTR is awaited like EINPROGRESS, because an interrupted connect carries on in the kernel and
  // must not be issued again. A non-blocking caller skips the wait and gets the error at once.
  if (blocking && r != 0 && (error == EINPROGRESS || error == EINTR)) {
    for (;;) {
      if (use.Closed()) break;
      pollfd entry{fd, POLLOUT, 0};
      int ready = Sys().poll(&entry, 1, static_cast<int>(kInterruptCheckMilliseconds));
      if (ready < 0 && errno != EINTR) {
        error = errno;
        break;
      }
      // Writable only means the connect has finished. SO_ERROR tells how, and overwrites the
      // EINPROGRESS in error: 0 for success, or for example ECONNREFUSED.
      if (ready > 0) {
        socklen_t size = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
        break;
      }
    }
  }
  // Restored before any return below, so that later sends and receives block again.
  if (blocking) ::fcntl(fd, F_SETFL, flags);
  // A close by another thread outranks the outcome, even that of a connect that succeeded.
  if (use.Closed()) return Interrupted();
  return error == 0 ? 0 : Fail(error);
}

int SocketSend(SocketHandle s, const void* data, int length, int flags) {
  SocketUse use(s, SocketUse::kTransfer);
  if (!use.ok()) return kSocketError;
  ssize_t r;
  do {
    // May take fewer bytes than asked; the count is passed on as it is. A signal restarts the call
    // unless the socket was closed meanwhile.
    r = Sys().send(use.fd(), data, static_cast<std::size_t>(length), MessageFlags(flags));
  } while (r < 0 && errno == EINTR && !use.Closed());
  if (r >= 0) return static_cast<int>(r);
  if (use.Closed()) return Interrupted();
  if (errno == EAGAIN || errno == EWOULDBLOCK) {
    posix::ReenableNetworkEvents(s, kFdWrite);
    // On a blocking socket only a send timeout ends this way.
    SetThreadError(use.NonBlocking() ? kWsaEwouldblock : kWsaEtimedout);
    return kSocketError;
  }
  return Fail(errno);
}

int SocketRecv(SocketHandle s, void* buffer, int length, int flags) {
  SocketUse use(s, SocketUse::kTransfer);
  if (!use.ok()) return kSocketError;
  ssize_t r;
  do {
    r = Sys().recv(use.fd(), buffer, static_cast<std::size_t>(length), MessageFlags(flags));
  } while (r < 0 && errno == EINTR && !use.Closed());
  // Done whatever the outcome, since in Winsock it is the receive call that arms the next read
  // notification.
  posix::ReenableNetworkEvents(s, kFdRead | kFdOob);
  // The shutdown that wakes a receive blocked under a close reads as an end
  // of stream; the caller must see the failure Winsock gives instead.
  if (r <= 0 && use.Closed()) return Interrupted();
  if (r >= 0) return static_cast<int>(r);
  // An expired receive timeout and an empty non-blocking socket give the same errno; the socket's
  // mode tells them apart.
  if (errno == EAGAIN || errno == EWOULDBLOCK) {
    SetThreadError(use.NonBlocking() ? kWsaEwouldblock : kWsaEtimedout);
    return kSocketError;
  }
  return Fail(errno);
}

int SocketSetOption(SocketHandle s, int level, int option, const void* value, int length) {
  SocketUse use(s);
  if (!use.ok()) return kSocketError;
  int fd = use.fd();
  if (level == kSolSocket) {
    switch (option) {
      case kSoRcvTimeo: return SetMilliseconds(fd, SO_RCVTIMEO, value, length);
      case kSoSndTimeo: return SetMilliseconds(fd, SO_SNDTIMEO, value, length);
      case kSoReuseAddr: return SetInt(fd, SOL_SOCKET, SO_REUSEADDR, value, length);
      case kSoKeepAlive: return SetInt(fd, SOL_SOCKET, SO_KEEPALIVE, value, length);
      case kSoSndBuf: return SetInt(fd, SOL_SOCKET, SO_SNDBUF, value, length);
      case kSoRcvBuf: return SetInt(fd, SOL_SOCKET, SO_RCVBUF, value, length);
      case kSoLinger: return SetLinger(fd, value, length);
      default: break;
    }
  } else if (level == kIpProtoTcp && option == kTcpNoDelay) {
    return SetInt(fd, IPPROTO_TCP, TCP_NODELAY, value, length);
  }
  // Reached by each level and option pair not mapped above.
  SetThreadError(kWsaEnoprotoopt);
  return kSocketError;
}

int SocketGetOption(SocketHandle s, int level, int option, void* value, int* length) {
  SocketUse use(s);
  if (!use.ok()) return kSocketError;
  // Needs room for a full int, and reports 4 as the length even if the caller offered more.
  if (value == nullptr || length == nullptr || *length < 4) return Fail(EFAULT);
  int posixLevel = SOL_SOCKET;
  int posixOption = 0;
  if (level == kIpProtoTcp && option == kTcpNoDelay) {
    posixLevel = IPPROTO_TCP;
    posixOption = TCP_NODELAY;
  } else if (level == kSolSocket && option == kSoKeepAlive) {
    posixOption = SO_KEEPALIVE;
  } else if (level == kSolSocket && option == kSoReuseAddr) {
    posixOption = SO_REUSEADDR;
  } else if (level == kSolSocket && option == kSoSndBuf) {
    posixOption = SO_SNDBUF;
  } else if (level == kSolSocket && option == kSoRcvBuf) {
    posixOption = SO_RCVBUF;
  } else {
    SetThreadError(kWsaEnoprotoopt);
    return kSocketError;
  }
  int v = 0;
  socklen_t size = sizeof v;
  // Linux doubles buffer sizes when they are set, so a send buffer set to 8192 normally reads back
  // as 16384.
  if (::getsockopt(use.fd(), posixLevel, posixOption, &v, &size) != 0) return Fail(errno);
  std::memcpy(value, &v, sizeof v);
  *length = static_cast<int>(sizeof v);
  return 0;
}

SocketHandle SocketAccept(SocketHandle s, void* address, int* length) {
  SocketUse use(s, SocketUse::kTransfer);
  if (!use.ok()) return kInvalidSocket;
  socklen_t size = length ? static_cast<socklen_t>(*length) : 0;
  int fd;
  do {
    fd = ::accept(use.fd(), static_cast<sockaddr*>(address), length ? &size : nullptr);
  } while (fd < 0 && errno == EINTR && !use.Closed());
  posix::ReenableNetworkEvents(s, kFdAccept);
  if (use.Closed()) {
    // The caller never learns of this connection, so it must be closed here or its descriptor
    // would leak.
    if (fd >= 0) Sys().close(fd);
    Interrupted();
    return kInvalidSocket;
  }
  if (fd < 0) {
    // On a blocking socket this is an expired receive timeout, so it is reported as one.
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && !use.NonBlocking()) errno = ETIMEDOUT;
    SetSocketErrorFromErrno(errno);
    return kInvalidSocket;
  }
  if (length) {
    // The kernel reports the full address size even when it had to cut it. With a 16-byte buffer
    // and a 28-byte IPv6 address only 16 bytes are touched, yet the length becomes 28.
    posix::ToWinsockFamily(address, size < static_cast<socklen_t>(*length) ? size : static_cast<socklen_t>(*length));
    *length = static_cast<int>(size);
  }
  return posix::RegisterSocket(fd);
}

int SocketBind(SocketHandle s, const void* address, int length) {
  SocketUse use(s);
  if (!use.ok()) return kSocketError;
  posix::NativeAddress native(address, length);
  return ::bind(use.fd(), native.get(), native.length()) == 0 ? 0 : Fail(errno);
}

int SocketListen(SocketHandle s, int backlog) {
  SocketUse use(s);
  if (!use.ok()) return kSocketError;
  return ::listen(use.fd(), backlog) == 0 ? 0 : Fail(errno);
}

int SocketGetName(SocketHandle s, void* address, int* length) {
  SocketUse use(s);
  if (!use.ok()) return kSocketError;
  socklen_t size = static_cast<socklen_t>(*length);
  if (::getsockname(use.fd(), static_cast<sockaddr*>(address), &size) != 0) return Fail(errno);
  posix::ToWinsockFamily(address, size < static_cast<socklen_t>(*length) ? size : static_cast<socklen_t>(*length));
  *length = static_cast<int>(size);
  return 0;
}

int SocketShutdown(SocketHandle s, int how) {
  SocketUse use(s);
  if (!use.ok()) return kSocketError;
  // Values other than 0 and 1 shut down both directions.
  int mode = how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR;
  return Sys().shutdown(use.fd(), mode) == 0 ? 0 : Fail(errno);
}

// Returns 1 when ready, 0 on timeout and -1 on failure. End of stream or a socket error also
// counts as ready; the next receive reveals which. A wait of 0xFFFFFFFF becomes -1, which poll
// takes as endless.
int SocketWaitReadable(SocketHandle s, std::uint32_t milliseconds) {
  SocketUse use(s, SocketUse::kTransfer);
  if (!use.ok()) return kSocketError;
  pollfd entry{use.fd(), POLLIN, 0};
  int r;
  do {
    r = Sys().poll(&entry, 1, static_cast<int>(milliseconds));
  } while (r < 0 && errno == EINTR && !use.Closed());
  if (use.Closed()) return Interrupted();
  if (r < 0) return Fail(errno);
  return r > 0 ? 1 : 0;
}

int SocketError() { return GetThreadError(); }

// Network order is big-endian: port 80 (0x0050) becomes 0x5000 on a little-endian machine.
std::uint16_t HostToNetShort(std::uint16_t value) { return htons(value); }
std::uint16_t NetToHostShort(std::uint16_t value) { return ntohs(value); }

}  // namespace ql::platform
