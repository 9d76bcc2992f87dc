// Opening a connection to a host given by name or address.
#pragma once

#include <cstdint>
#include <string>

#include "net/poll_hook.h"
#include "net/tcp_socket.h"

namespace ql::net {

// Resolves host and connects socket to the first of its addresses that answers.
// host is a registered name, a dotted IPv4 address or an IPv6 literal without
// brackets. The addresses are tried in the resolver's order; an attempt that
// has not connected within 250 ms gets the next address tried alongside it,
// the first to connect wins and the others are closed. connectTimeoutMs bounds
// each attempt (0 or less: kDefaultConnectTimeoutMilliseconds).
//
// socket must have no handle (callers close first). On success it holds the
// connected, blocking handle (connected 1), entered in the socket list like
// any other. A Close of socket from another thread while the name is looked
// up or the attempts run ends the call at once with 10004.
//
// 0, or a Winsock number (also left in the thread's last-error value): 11001
// the name does not resolve, 10060 an attempt timed out and none connected,
// 10061 refused (none timed out), 10004 cut short, otherwise the failure of
// the last attempt, or of the look-up (11002, 11003; 11002 also for a
// look-up that has not answered within connectTimeoutMs).
//
// hook, when given, is asked at least every kPollMilliseconds while the
// name is looked up and the attempts run; once it says stop, the call ends
// with kPollStopped.
int ConnectToHost(TcpSocket& socket, const std::string& host, int port, std::int32_t connectTimeoutMs,
                  PollHook* hook = nullptr);

constexpr std::int32_t kDefaultConnectTimeoutMilliseconds = 10000;
// How long an attempt runs alone before the next address is tried alongside it.
constexpr std::uint32_t kNextAttemptDelayMilliseconds = 250;

}  // namespace ql::net
