/*
 * Turns errno values into Winsock error numbers and stores them as the calling thread's error.
 * Several errno values share one result, such as EPIPE and ECONNRESET, so the mapping cannot be
 * reversed. Values not listed become kWsaEinval.
 */
#include <errno.h>

#include "platform/posix/socket_table.h"

namespace ql::platform::posix {

int WinsockErrorFromErrno(int error) {
  switch (error) {
    case EINTR: return kWsaEintr;
    case EBADF: return kWsaEnotsock;
    case EACCES: return kWsaEacces;
    case EPERM: return kWsaEacces;
    case EFAULT: return kWsaEfault;
    case EINVAL: return kWsaEinval;
    case EMFILE: return kWsaEmfile;
    case ENFILE: return kWsaEmfile;
#if EWOULDBLOCK != EAGAIN
    // Compiled only where the two constants differ, since equal case labels would not build.
    case EWOULDBLOCK:
#endif
    case EAGAIN: return kWsaEwouldblock;
    // A non-blocking connect that has started gives EINPROGRESS on POSIX, where Winsock reports
    // would block.
    case EINPROGRESS: return kWsaEwouldblock;
    case EALREADY: return kWsaEinval;
    case ENOTSOCK: return kWsaEnotsock;
    case EMSGSIZE: return kWsaEmsgsize;
    case ENOPROTOOPT: return kWsaEnoprotoopt;
    case EAFNOSUPPORT: return kWsaEafnosupport;
    case EADDRINUSE: return kWsaEaddrinuse;
    case EADDRNOTAVAIL: return kWsaEaddrnotavail;
    case ENETUNREACH: return kWsaEnetunreach;
    case ECONNABORTED: return kWsaEconnaborted;
    case ECONNRESET: return kWsaEconnreset;
    case EPIPE: return kWsaEconnreset;
    case ENOBUFS: return kWsaEnobufs;
    case ENOMEM: return kWsaEnobufs;
    case EISCONN: return kWsaEisconn;
    case ENOTCONN: return kWsaEnotconn;
    case ETIMEDOUT: return kWsaEtimedout;
    case ECONNREFUSED: return kWsaEconnrefused;
    case EHOSTUNREACH: return kWsaEhostunreach;
    default: return kWsaEinval;
  }
}

void SetSocketErrorFromErrno(int error) { SetThreadError(WinsockErrorFromErrno(error)); }

}  // namespace ql::platform::posix
