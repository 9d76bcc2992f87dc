// The system resolver behind the boundary, IPv6 sockets with Winsock's
// family number, and connects polled without blocking. Only literals and
// "localhost" are looked up: both are answered without a name server.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/resolver.h"
#include "support/loopback_address.h"

namespace ql::platform {
namespace {

bool IsIpv4Loopback(const SocketAddress& a) {
  std::uint8_t first;
  std::memcpy(&first, &a.v4.address, 1);  // network order: the first byte is the network's
  return first == 127;
}

bool IsIpv6Loopback(const SocketAddress& a) {
  static const std::uint8_t loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return std::memcmp(a.v6.address, loopback, 16) == 0;
}

// Every answer is in one of the two layouts with its Winsock family and port 0.
void ExpectWellFormed(const std::vector<SocketAddress>& addresses) {
  for (const SocketAddress& a : addresses) {
    EXPECT_EQ(0, a.v4.port);
    if (a.family() == kAfInet) {
      EXPECT_EQ(16, a.length);
    } else {
      EXPECT_EQ(kAfInet6, a.family());
      EXPECT_EQ(28, a.length);
    }
  }
}

TEST(PlatformResolver, AnswersLiteralsAndLocalhost) {
  std::vector<SocketAddress> out;
  ASSERT_EQ(0, ResolveHost("127.0.0.1", true, &out));
  ExpectWellFormed(out);
  ASSERT_EQ(1u, out.size());
  EXPECT_EQ(InetAddr("127.0.0.1"), out[0].v4.address);

  ASSERT_EQ(0, ResolveHost("::1", false, &out));
  ExpectWellFormed(out);
  ASSERT_EQ(1u, out.size());
  EXPECT_EQ(kAfInet6, out[0].family());
  EXPECT_TRUE(IsIpv6Loopback(out[0]));

  ASSERT_EQ(0, ResolveHost("localhost", false, &out));
  ExpectWellFormed(out);
  bool hasIpv4 = false;
  for (const SocketAddress& a : out) {
    EXPECT_TRUE(a.family() == kAfInet ? IsIpv4Loopback(a) : IsIpv6Loopback(a));
    hasIpv4 = hasIpv4 || a.family() == kAfInet;
  }
  EXPECT_TRUE(hasIpv4);
}

// Texts that are no literal are refused without asking any name service.
TEST(PlatformResolver, NumericOnlyRefusesEverythingButLiterals) {
  for (const char* host : {"localhost", "127.0.0.256", "::1::", ""}) {
    SCOPED_TRACE(host);
    std::vector<SocketAddress> out(1);
    EXPECT_EQ(kWsaHostNotFound, ResolveHost(host, true, &out));
    EXPECT_TRUE(out.empty());
  }
}

// Names, accepts and connects on [::1] all speak Winsock's family number.
TEST(PlatformResolver, Ipv6LoopbackSocketsRoundTrip) {
  SocketHandle listener = SocketOpen(kAfInet6, kSockStream, 0);
  ASSERT_NE(kInvalidSocket, listener) << SocketError();
  SocketAddress address;
  address.v6.family = kAfInet6;
  address.v6.address[15] = 1;
  address.length = sizeof address.v6;
  int length = address.length;
  ASSERT_EQ(0, SocketBind(listener, &address.v6, address.length)) << SocketError();
  ASSERT_EQ(0, SocketGetName(listener, &address.v6, &length)) << SocketError();
  EXPECT_EQ(28, length);
  EXPECT_EQ(kAfInet6, address.family());
  EXPECT_NE(0, address.v6.port);
  ASSERT_EQ(0, SocketListen(listener, 4));

  SocketHandle client = SocketOpen(kAfInet6, kSockStream, 0);
  ASSERT_NE(kInvalidSocket, client);
  ASSERT_EQ(0, SocketConnect(client, &address.v6, address.length)) << SocketError();
  SocketAddress peer;
  int peerLength = sizeof peer.v6;
  SocketHandle accepted = SocketAccept(listener, &peer.v6, &peerLength);
  ASSERT_NE(kInvalidSocket, accepted) << SocketError();
  EXPECT_EQ(28, peerLength);
  EXPECT_EQ(kAfInet6, peer.family());
  EXPECT_TRUE(IsIpv6Loopback(peer));
  SocketClose(accepted);
  SocketClose(client);
  SocketClose(listener);
}

// A connect begun without waiting is found connected, or refused, by the poll,
// and the socket is blocking again afterwards.
TEST(PlatformResolver, PolledConnectsReportEachOutcome) {
  SocketHandle listener = SocketOpen(kAfInet, kSockStream, 0);
  SocketAddressV4 open = test::LoopbackAddress(0);
  int length = sizeof open;
  ASSERT_EQ(0, SocketBind(listener, &open, sizeof open));
  ASSERT_EQ(0, SocketGetName(listener, &open, &length));
  ASSERT_EQ(0, SocketListen(listener, 4));
  SocketAddressV4 refused = open;
  refused.address = InetAddr("127.0.0.4");

  struct Case {
    const char* name;
    SocketAddressV4 address;
    int expected;
  } cases[] = {{"listening", open, 0}, {"nothing listening", refused, kWsaEconnrefused}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SocketHandle s = SocketOpen(kAfInet, kSockStream, 0);
    ASSERT_NE(kInvalidSocket, s);
    int outcome = kWsaEwouldblock;
    if (SocketConnectBegin(s, &c.address, sizeof c.address) == 0) {
      outcome = 0;
    } else {
      outcome = SocketError();
      // Polled until it ends, with a bound that fails the test rather than hanging it.
      for (int round = 0; outcome == kWsaEwouldblock && round < 100; ++round) {
        ASSERT_GE(SocketConnectPoll(&s, 1, 100, &outcome), 0) << SocketError();
      }
    }
    EXPECT_EQ(c.expected, outcome);
    ASSERT_EQ(0, SocketConnectEnd(s));
    if (c.expected == 0) {
      // Blocking again: a receive with nothing sent waits for its timeout.
      const std::uint32_t wait = 200;
      SocketSetOption(s, kSolSocket, kSoRcvTimeo, &wait, sizeof wait);
      char byte;
      EXPECT_EQ(kSocketError, SocketRecv(s, &byte, 1, 0));
      EXPECT_EQ(kWsaEtimedout, SocketError());
    }
    SocketClose(s);
  }
  SocketClose(listener);
}

}  // namespace
}  // namespace ql::platform
