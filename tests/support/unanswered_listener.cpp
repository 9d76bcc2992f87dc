/*
 * Fills the backlog of a listener that never accepts, so that later connects to it hang. The
 * constructor starts connects one after another and takes the first that is still undecided after
 * the wait as the sign that the backlog is full; only then is ready_ set. The fillers stay open
 * until the destructor, since closing them could make room again.
 */
#include "support/unanswered_listener.h"

#include <gtest/gtest.h>

#include "platform/resolver.h"

namespace ql::test {
namespace {

namespace pf = ql::platform;

// Bounds the attempts: if none of eight connects is left hanging, the constructor fails the test.
constexpr int kMostFillers = 8;
// A filler still under way after this long is taken as dropped.
constexpr std::uint32_t kFillerWaitMilliseconds = 300;

}  // namespace

UnansweredListener::UnansweredListener(const std::string& address, int port) {
  pf::SocketAddressV4 at{};
  at.family = pf::kAfInet;
  at.address = pf::InetAddr(address.c_str());
  at.port = pf::HostToNetShort(static_cast<std::uint16_t>(port));
  int length = sizeof at;
  listener_ = pf::SocketOpen(pf::kAfInet, pf::kSockStream, 0);
  if (listener_ == pf::kInvalidSocket || pf::SocketBind(listener_, &at, sizeof at) != 0 ||
      pf::SocketGetName(listener_, &at, &length) != 0 || pf::SocketListen(listener_, 0) != 0) {
    ADD_FAILURE() << "unanswered listener: cannot listen on " << address << ":" << port << ", error "
                  << pf::SocketError();
    return;
  }
  port_ = pf::NetToHostShort(at.port);
  // The backlog's real size is the kernel's business: connect until one
  // connect is left hanging.
  while (static_cast<int>(fillers_.size()) < kMostFillers) {
    pf::SocketHandle filler = pf::SocketOpen(pf::kAfInet, pf::kSockStream, 0);
    if (filler == pf::kInvalidSocket) break;
    // Stored before the connect, so the destructor closes it whichever way the loop is left.
    fillers_.push_back(filler);
    if (pf::SocketConnectBegin(filler, &at, sizeof at) == 0) continue;
    if (pf::SocketError() != pf::kWsaEwouldblock) break;
    int outcome = 0;
    if (pf::SocketConnectPoll(&filler, 1, kFillerWaitMilliseconds, &outcome) == 0) {
      ready_ = true;
      return;
    }
  }
  ADD_FAILURE() << "unanswered listener: the backlog on " << address << " never filled";
}

UnansweredListener::~UnansweredListener() {
  for (pf::SocketHandle filler : fillers_) pf::SocketClose(filler);
  if (listener_ != pf::kInvalidSocket) pf::SocketClose(listener_);
}

}  // namespace ql::test
