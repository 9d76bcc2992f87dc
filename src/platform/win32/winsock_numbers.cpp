// The numbers and layouts that platform.h and resolver.h spell out for the
// layers above, checked against Winsock's own: the POSIX backend reproduces
// these values, so a wrong one here would be wrong on both.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstddef>

#include "platform/resolver.h"

namespace ql::platform {

// Each check is settled while compiling, so the file adds no runtime code and has nothing to call;
// a mismatch stops the build with the quoted text. SOCKET is pointer-sized, 4 bytes in a 32-bit
// build and 8 in a 64-bit one, so a handle type of fixed width would pass in only one of them.
static_assert(sizeof(SocketHandle) == sizeof(SOCKET), "socket handle width");
// Two distinct failure values: INVALID_SOCKET is an unsigned all-ones handle, SOCKET_ERROR the int
// -1. A handle must be compared with the former, since a test for below zero never holds on an
// unsigned type.
static_assert(kInvalidSocket == INVALID_SOCKET && kSocketError == SOCKET_ERROR, "failure results");

// AF_INET6 is 23 here but 10 on Linux, so the constant cannot go unchanged into another system's
// socket call.
static_assert(kAfInet == AF_INET && kAfInet6 == AF_INET6, "address families");
static_assert(kSockStream == SOCK_STREAM, "socket type");
static_assert(kSolSocket == SOL_SOCKET && kIpProtoTcp == IPPROTO_TCP, "option levels");
static_assert(kSoReuseAddr == SO_REUSEADDR && kSoKeepAlive == SO_KEEPALIVE && kSoLinger == SO_LINGER &&
                  kSoSndBuf == SO_SNDBUF && kSoRcvBuf == SO_RCVBUF && kSoSndTimeo == SO_SNDTIMEO &&
                  kSoRcvTimeo == SO_RCVTIMEO && kTcpNoDelay == TCP_NODELAY,
              "socket options");
// Winsock's linger is 4 bytes, with the switch at offset 0 and the seconds at 2; POSIX systems
// commonly use two ints, 8 bytes.
static_assert(sizeof(linger) == 4 && sizeof(linger::l_onoff) == 2 && offsetof(linger, l_linger) == 2,
              "linger value: two u_shorts");
static_assert(kMsgPeek == MSG_PEEK && kShutdownBoth == SD_BOTH, "flags");

// Winsock's codes have their own range, WSAEINTR being 10004, and do not equal the C runtime's
// errno values of similar name.
static_assert(kWsaEintr == WSAEINTR && kWsaEbadf == WSAEBADF && kWsaEacces == WSAEACCES && kWsaEfault == WSAEFAULT &&
                  kWsaEinval == WSAEINVAL && kWsaEmfile == WSAEMFILE,
              "error numbers");
static_assert(kWsaEwouldblock == WSAEWOULDBLOCK && kWsaEinprogress == WSAEINPROGRESS && kWsaEnotsock == WSAENOTSOCK &&
                  kWsaEmsgsize == WSAEMSGSIZE && kWsaEnoprotoopt == WSAENOPROTOOPT &&
                  kWsaEafnosupport == WSAEAFNOSUPPORT,
              "error numbers");
static_assert(kWsaEaddrinuse == WSAEADDRINUSE && kWsaEaddrnotavail == WSAEADDRNOTAVAIL &&
                  kWsaEnetunreach == WSAENETUNREACH && kWsaEconnaborted == WSAECONNABORTED &&
                  kWsaEconnreset == WSAECONNRESET && kWsaEnobufs == WSAENOBUFS && kWsaEisconn == WSAEISCONN,
              "error numbers");
static_assert(kWsaEnotconn == WSAENOTCONN && kWsaEtimedout == WSAETIMEDOUT && kWsaEconnrefused == WSAECONNREFUSED &&
                  kWsaEhostunreach == WSAEHOSTUNREACH,
              "error numbers");
static_assert(kWsaHostNotFound == WSAHOST_NOT_FOUND && kWsaTryAgain == WSATRY_AGAIN && kWsaNoRecovery == WSANO_RECOVERY,
              "name resolution errors");

// Each event is a single bit, so they combine in one mask: FD_READ (1) with FD_CLOSE (32) gives
// 33.
static_assert(FD_READ == kFdRead && FD_WRITE == kFdWrite && FD_OOB == kFdOob && FD_ACCEPT == kFdAccept &&
                  FD_CONNECT == kFdConnect && FD_CLOSE == kFdClose,
              "network event bits");
static_assert(WSA_WAIT_TIMEOUT == kWaitTimeout && WSA_WAIT_FAILED == kWaitFailed, "wait results");
static_assert(kErrorInvalidHandle == ERROR_INVALID_HANDLE, "unknown event object");
static_assert(kMaxWaitEvents == WSA_MAXIMUM_WAIT_EVENTS, "events in one wait");
// Equal total size would not reveal two swapped fields, so the offsets are compared too, and the
// size of the error array fixes its extent.
static_assert(sizeof(NetworkEvents) == sizeof(WSANETWORKEVENTS) &&
                  offsetof(NetworkEvents, networkEvents) == offsetof(WSANETWORKEVENTS, lNetworkEvents) &&
                  offsetof(NetworkEvents, errorCode) == offsetof(WSANETWORKEVENTS, iErrorCode) &&
                  sizeof(NetworkEvents::errorCode) == sizeof(WSANETWORKEVENTS::iErrorCode),
              "network events record");

// The 16 bytes divide into 2 + 2 + 4 + 8. Only layout is checked here, not byte order: Winsock
// expects port and address in network order.
static_assert(sizeof(SocketAddressV4) == sizeof(sockaddr_in) &&
                  offsetof(SocketAddressV4, family) == offsetof(sockaddr_in, sin_family) &&
                  offsetof(SocketAddressV4, port) == offsetof(sockaddr_in, sin_port) &&
                  offsetof(SocketAddressV4, address) == offsetof(sockaddr_in, sin_addr) &&
                  offsetof(SocketAddressV4, zero) == offsetof(sockaddr_in, sin_zero),
              "IPv4 address layout");
// This record takes 28 bytes (2 + 2 + 4 + 16 + 4), so a buffer sized for the IPv4 one cannot hold
// it.
static_assert(sizeof(SocketAddressV6) == sizeof(sockaddr_in6) &&
                  offsetof(SocketAddressV6, family) == offsetof(sockaddr_in6, sin6_family) &&
                  offsetof(SocketAddressV6, port) == offsetof(sockaddr_in6, sin6_port) &&
                  offsetof(SocketAddressV6, flowInfo) == offsetof(sockaddr_in6, sin6_flowinfo) &&
                  offsetof(SocketAddressV6, address) == offsetof(sockaddr_in6, sin6_addr) &&
                  offsetof(SocketAddressV6, scopeId) == offsetof(sockaddr_in6, sin6_scope_id),
              "IPv6 address layout");

}  // namespace ql::platform
