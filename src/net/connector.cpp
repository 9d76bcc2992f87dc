#include "net/connector.h"

#include <vector>

#include "net/name_resolution.h"
#include "platform/resolver.h"

namespace ql::net {
namespace {

using platform::kInvalidSocket;
using platform::SocketAddress;
using platform::SocketHandle;

int Fail(int error) {
  platform::SetThreadError(error);
  return error;
}

struct Attempt {
  SocketHandle handle;
  std::uint32_t started;  // TickCount
};

// What the call reports when no attempt connected: a timeout says most about
// a host that does not answer, a refusal about one that answers no.
class FailureSummary {
 public:
  void Add(int error) {
    if (error == platform::kWsaEtimedout)
      timedOut_ = true;
    else if (error == platform::kWsaEconnrefused)
      refused_ = true;
    else
      last_ = error;
  }
  int Result() const {
    if (timedOut_) return platform::kWsaEtimedout;
    if (refused_) return platform::kWsaEconnrefused;
    return last_ != 0 ? last_ : platform::kWsaEconnrefused;
  }

 private:
  bool timedOut_ = false;
  bool refused_ = false;
  int last_ = 0;
};

class AttemptRace {
 public:
  AttemptRace(const std::vector<SocketAddress>& addresses, std::int32_t timeoutMs)
      : addresses_(addresses),
        timeoutMs_(timeoutMs > 0 ? std::uint32_t(timeoutMs) : std::uint32_t(kDefaultConnectTimeoutMilliseconds)) {}
  ~AttemptRace() {
    for (const Attempt& attempt : running_) platform::SocketClose(attempt.handle);
  }

  // The connected handle, or kInvalidSocket once every attempt has failed
  // (see failures()) or aborted() said true (then failures() is untouched).
  template <typename Aborted>
  SocketHandle Run(const Aborted& aborted) {
    std::uint32_t nextStart = platform::TickCount();
    for (;;) {
      if (aborted()) return kInvalidSocket;
      std::uint32_t now = platform::TickCount();
      bool mayStart = next_ < addresses_.size() && running_.size() < std::size_t(platform::kMaxConnectsPolled);
      if (mayStart && (running_.empty() || Reached(now, nextStart))) {
        const std::size_t before = running_.size();
        SocketHandle winner = Start(addresses_[next_++], now);
        if (winner != kInvalidSocket) return winner;
        // An address that failed at once hands over to the next at once.
        nextStart = running_.size() > before ? now + kNextAttemptDelayMilliseconds : now;
        continue;
      }
      if (running_.empty()) return kInvalidSocket;
      const std::size_t before = running_.size();
      SocketHandle winner = Wait(WaitFor(now, mayStart ? nextStart - now : ~0u));
      if (winner != kInvalidSocket) return winner;
      ExpireTimedOut(platform::TickCount());
      // A failed attempt gives up the rest of its head start as well.
      if (running_.size() < before) nextStart = platform::TickCount();
    }
  }

  const FailureSummary& failures() const { return failures_; }

 private:
  static bool Reached(std::uint32_t now, std::uint32_t when) { return static_cast<std::int32_t>(now - when) >= 0; }

  // A connect that ends at once (as loopback ones may) wins or fails here.
  SocketHandle Start(const SocketAddress& address, std::uint32_t now) {
    SocketHandle s = platform::SocketOpen(address.family(), platform::kSockStream, 0);
    if (s == kInvalidSocket) {
      failures_.Add(platform::SocketError());
      return kInvalidSocket;
    }
    SetNoDelay(s);
    if (platform::SocketConnectBegin(s, &address.v4, address.length) == 0) return s;
    int error = platform::SocketError();
    if (error == platform::kWsaEwouldblock) {
      running_.push_back(Attempt{s, now});
    } else {
      failures_.Add(error);
      platform::SocketClose(s);
    }
    return kInvalidSocket;
  }

  // Short enough that an abort is seen promptly, and never past the next
  // attempt's start or the earliest timeout.
  std::uint32_t WaitFor(std::uint32_t now, std::uint32_t untilNextStart) const {
    std::uint32_t wait = platform::kInterruptCheckMilliseconds;
    if (untilNextStart < wait) wait = untilNextStart;
    for (const Attempt& attempt : running_) {
      std::uint32_t elapsed = now - attempt.started;
      std::uint32_t left = elapsed >= timeoutMs_ ? 0 : timeoutMs_ - elapsed;
      if (left < wait) wait = left;
    }
    return wait;
  }

  SocketHandle Wait(std::uint32_t milliseconds) {
    SocketHandle handles[platform::kMaxConnectsPolled];
    int outcomes[platform::kMaxConnectsPolled];
    const int count = static_cast<int>(running_.size());
    for (int i = 0; i < count; ++i) handles[i] = running_[i].handle;
    int ended = platform::SocketConnectPoll(handles, count, milliseconds, outcomes);
    if (ended < 0) {
      // Waiting itself failed: no attempt can be told apart, so all end.
      failures_.Add(platform::SocketError());
      for (const Attempt& attempt : running_) platform::SocketClose(attempt.handle);
      running_.clear();
      return kInvalidSocket;
    }
    SocketHandle winner = kInvalidSocket;
    std::vector<Attempt> still;
    for (int i = 0; i < count; ++i) {
      if (outcomes[i] == platform::kWsaEwouldblock) {
        still.push_back(running_[i]);
      } else if (outcomes[i] == 0 && winner == kInvalidSocket) {
        winner = handles[i];
      } else {
        if (outcomes[i] != 0) failures_.Add(outcomes[i]);
        platform::SocketClose(handles[i]);
      }
    }
    running_.swap(still);
    return winner;
  }

  void ExpireTimedOut(std::uint32_t now) {
    std::vector<Attempt> still;
    for (const Attempt& attempt : running_) {
      if (now - attempt.started >= timeoutMs_) {
        failures_.Add(platform::kWsaEtimedout);
        platform::SocketClose(attempt.handle);
      } else {
        still.push_back(attempt);
      }
    }
    running_.swap(still);
  }

  const std::vector<SocketAddress>& addresses_;
  const std::uint32_t timeoutMs_;
  std::size_t next_ = 0;
  std::vector<Attempt> running_;
  FailureSummary failures_;
};

}  // namespace

int ConnectToHost(TcpSocket& socket, const std::string& host, int port, std::int32_t connectTimeoutMs, PollHook* hook) {
  const unsigned closesSeen = socket.CloseCount();
  bool stopped = false;
  std::uint32_t lastPoll = platform::TickCount();
  // Asked every few milliseconds by the waits below; the hook is asked
  // less often, at the pace it was promised.
  auto aborted = [&] {
    if (socket.CloseCount() != closesSeen) return true;
    if (hook == nullptr) return false;
    const std::uint32_t now = platform::TickCount();
    if (now - lastPoll < kPollMilliseconds) return false;
    lastPoll = now;
    stopped = stopped || hook->PollStop();
    return stopped;
  };
  const std::uint32_t lookUpLimit =
      connectTimeoutMs > 0 ? std::uint32_t(connectTimeoutMs) : std::uint32_t(kDefaultConnectTimeoutMilliseconds);

  std::vector<SocketAddress> addresses;
  int error = ResolveAbortable(host, &addresses, aborted, lookUpLimit);
  if (stopped) return Fail(kPollStopped);
  if (error != 0) return Fail(error);
  if (addresses.empty()) return Fail(platform::kWsaHostNotFound);
  for (SocketAddress& address : addresses) address.SetPort(port);

  SocketHandle winner;
  {
    AttemptRace race(addresses, connectTimeoutMs);
    winner = race.Run(aborted);
    if (stopped) return Fail(kPollStopped);
    if (winner == kInvalidSocket)
      return Fail(socket.CloseCount() != closesSeen ? platform::kWsaEintr : race.failures().Result());
  }
  if (platform::SocketConnectEnd(winner) != 0) {
    error = platform::SocketError();
    platform::SocketClose(winner);
    return Fail(error);
  }
  if (socket.AdoptConnected(winner, closesSeen) != 0) return Fail(platform::kWsaEintr);
  return 0;
}

}  // namespace ql::net
