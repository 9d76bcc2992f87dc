// Name resolution, IPv6 socket addresses and connects that do not wait: the
// part of the operating-system boundary that opening a connection by name
// needs. Conventions as in platform.h: Winsock's numbers and layouts.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace ql::platform {

// ---- IPv6 socket addresses -------------------------------------------------
constexpr int kAfInet6 = 23;  // Winsock's AF_INET6; the POSIX backend translates it

// Laid out as Winsock's (and Linux's) sockaddr_in6.
struct SocketAddressV6 {
  std::uint16_t family;
  std::uint16_t port;      // network byte order
  std::uint32_t flowInfo;  // network byte order
  std::uint8_t address[16];
  std::uint32_t scopeId;
};
static_assert(sizeof(SocketAddressV6) == 28, "sockaddr_in6 is 28 bytes");

// An address of either family, as the resolver gives it.
struct SocketAddress {
  union {
    SocketAddressV4 v4;
    SocketAddressV6 v6;
  };
  int length = 0;  // 16 for IPv4, 28 for IPv6

  SocketAddress() : v6{} {}
  int family() const { return v4.family; }  // both layouts begin with the family
  void SetPort(int port) { v4.port = HostToNetShort(static_cast<std::uint16_t>(port)); }
};

// ---- name resolution -------------------------------------------------------
constexpr int kWsaHostNotFound = 11001;  // the name is not known
constexpr int kWsaTryAgain = 11002;      // no answer from a name server, for now
constexpr int kWsaNoRecovery = 11003;    // the name service failed

// The stream-socket addresses of host (a name, a dotted IPv4 address or an
// IPv6 literal without brackets), IPv4 and IPv6, in the order the system
// resolver gives them, each with port 0. numericOnly takes literals alone and
// never asks a name service (a name then gives 11001). 0 with at least one
// address in out, or a Winsock number: 11001, 11002, 11003, 10055 (no
// memory), others as the resolver gives them. Blocks for as long as the
// system resolver does; callable from any thread.
int ResolveHost(const char* host, bool numericOnly, std::vector<SocketAddress>* out);

// ---- connects that do not wait ---------------------------------------------
// Several connects run at once and a waiting caller looks for an abort
// between short waits. None of these reports an interrupt: the caller that
// started a connect is the one that gives it up, by closing the handle.

// Makes s non-blocking and starts connecting it: 0 when connected at once,
// otherwise -1 with 10035 while the connect is under way, or its failure.
int SocketConnectBegin(SocketHandle s, const void* address, int length);
// Waits at most milliseconds for any of count connects begun by
// SocketConnectBegin to end, and writes each one's state to outcomes[i]: 0
// connected, 10035 still under way, or the Winsock number it failed with.
// The number of connects that ended (0 when the time ran out), or -1 with the
// cause in SocketError(). At most kMaxConnectsPolled handles.
int SocketConnectPoll(const SocketHandle* sockets, int count, std::uint32_t milliseconds, int* outcomes);
constexpr int kMaxConnectsPolled = 32;
// Makes s blocking again once its connect has ended. 0, or -1.
int SocketConnectEnd(SocketHandle s);

}  // namespace ql::platform
