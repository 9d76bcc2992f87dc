#include "support/server_connection.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/tcp_queues.h"

namespace ql::test {
namespace {

namespace pf = ql::platform;

// How often a blocked receive or send comes back to look at the stop signal.
// Far above the library's own 10,240-byte request limit, so an oversized
// request is seen whole rather than cut where the library's limit would be.
constexpr std::size_t kHeadLimit = 64 * 1024;
constexpr int kSendChunk = 16 * 1024;
constexpr int kDrainRounds = 20;
// How often to look whether the client took in what was sent before a
// reset, and how long to pause where the kernel cannot tell.
constexpr int kDeliveryPollMilliseconds = 5;
constexpr int kDeliveryPauseMilliseconds = 200;

using Clock = std::chrono::steady_clock;

bool IsTimeout(int error) { return error == pf::kWsaEtimedout || error == pf::kWsaEwouldblock; }

// Looks at a queue until it is empty (true), or the connection is gone, the
// kernel cannot tell (after a pause that likely lets the bytes through), the
// server stops or the deadline passes (false).
template <typename QueueState>
bool WaitUntilEmpty(QueueState queue, Clock::time_point deadline, const StopSignal& stop) {
  while (Clock::now() < deadline) {
    switch (queue()) {
      case Queue::kEmpty: return true;
      case Queue::kGone: return false;
      case Queue::kUnknown: stop.WaitFor(kDeliveryPauseMilliseconds); return false;
      case Queue::kPending:
        if (stop.WaitFor(kDeliveryPollMilliseconds)) return false;
        break;
    }
  }
  return false;
}

}  // namespace

ServerConnection::ServerConnection(pf::SocketHandle socket, const pf::SocketAddressV4& peer, const StopSignal& stop)
    : socket_(socket), peer_(peer), stop_(stop) {
  int length = sizeof local_;
  pf::SocketGetName(socket_, &local_, &length);
  std::uint32_t poll = kServerPollMilliseconds;
  pf::SocketSetOption(socket_, pf::kSolSocket, pf::kSoRcvTimeo, &poll, sizeof poll);
  pf::SocketSetOption(socket_, pf::kSolSocket, pf::kSoSndTimeo, &poll, sizeof poll);
}

ServerConnection::~ServerConnection() { CloseNow(); }

std::string ServerConnection::ReadHead(int timeoutMilliseconds) {
  std::string head;
  head.swap(pending_);
  std::vector<char> buffer(16 * 1024);
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
  std::size_t searched = 0;
  for (;;) {
    std::size_t end = head.find("\r\n\r\n", searched >= 3 ? searched - 3 : 0);
    if (end != std::string::npos) {
      pending_ = head.substr(end + 4);
      head.resize(end + 4);
      break;
    }
    searched = head.size();
    if (head.size() >= kHeadLimit || stop_.Raised()) break;
    int room = static_cast<int>(std::min(buffer.size(), kHeadLimit - head.size()));
    int r = pf::SocketRecv(socket_, buffer.data(), room, 0);
    if (r > 0) {
      head.append(buffer.data(), static_cast<std::size_t>(r));
      continue;
    }
    if (r == 0 || !IsTimeout(pf::SocketError()) || Clock::now() >= deadline) break;
  }
  return head;
}

ServerConnection::Pause ServerConnection::Run(const Script& script, std::size_t* next) {
  const std::vector<Script::Step>& steps = script.Steps();
  while (*next < steps.size()) {
    const Script::Step& step = steps[(*next)++];
    bool alive = true;
    switch (step.kind) {
      case Script::StepKind::kSend:
        alive = SendAll(step.bytes.data(), static_cast<std::int64_t>(step.bytes.size()));
        break;
      case Script::StepKind::kSendSlowly: alive = SendSlowly(step.bytes, step.milliseconds); break;
      case Script::StepKind::kSendResource: alive = SendResource(step); break;
      case Script::StepKind::kSendChunked: alive = SendChunked(step); break;
      case Script::StepKind::kSleep: alive = !stop_.WaitFor(step.milliseconds); break;
      case Script::StepKind::kWaitUntilDelivered:
      case Script::StepKind::kWaitUntilRead:
        WaitUntilDelivered(step.kind == Script::StepKind::kWaitUntilRead);
        alive = !stop_.Raised();
        break;
      case Script::StepKind::kWaitForClientBytes: alive = WaitForClientBytes(); break;
      case Script::StepKind::kClose: CloseGracefully(); return Pause::kEnded;
      case Script::StepKind::kReset: CloseWithReset(); return Pause::kEnded;
      case Script::StepKind::kSilent:
        StaySilent(step.milliseconds, script.ReadsRequest());
        if (step.milliseconds < 0) return Pause::kEnded;
        alive = !stop_.Raised();
        break;
      case Script::StepKind::kReadRequest: return Pause::kReadRequest;
      case Script::StepKind::kServeNextRequest: return Pause::kServeNextRequest;
    }
    if (!alive) return Pause::kEnded;
  }
  CloseGracefully();
  return Pause::kEnded;
}

bool ServerConnection::WaitForClientBytes() {
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
  char buffer[4096];
  while (pending_.empty() && !stop_.Raised() && Clock::now() < deadline) {
    int r = pf::SocketRecv(socket_, buffer, sizeof buffer, 0);
    if (r > 0) pending_.append(buffer, static_cast<std::size_t>(r));
    if (r == 0 || (r < 0 && !IsTimeout(pf::SocketError()))) return false;
  }
  return !stop_.Raised();
}

bool ServerConnection::SendAll(const char* data, std::int64_t length) {
  std::int64_t sent = 0;
  while (sent < length) {
    if (stop_.Raised()) return false;
    int piece = static_cast<int>(std::min<std::int64_t>(length - sent, kSendChunk));
    int r = pf::SocketSend(socket_, data + sent, piece, 0);
    if (r > 0) {
      sent += r;
    } else if (r == 0 || !IsTimeout(pf::SocketError())) {
      return false;
    }
  }
  return true;
}

bool ServerConnection::SendSlowly(const std::string& bytes, int delayMilliseconds) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0 && stop_.WaitFor(delayMilliseconds)) return false;
    if (!SendAll(&bytes[i], 1)) return false;
  }
  return true;
}

bool ServerConnection::SendResource(const Script::Step& step) {
  std::vector<char> buffer(64 * 1024);
  std::int64_t offset = step.offset;
  std::int64_t end = step.offset + step.length;
  while (offset < end) {
    std::size_t piece =
        static_cast<std::size_t>(std::min<std::int64_t>(end - offset, static_cast<std::int64_t>(buffer.size())));
    step.resource->Read(offset, buffer.data(), piece);
    if (!SendAll(buffer.data(), static_cast<std::int64_t>(piece))) return false;
    offset += static_cast<std::int64_t>(piece);
  }
  return true;
}

// The encoded body is gathered in a buffer and sent in large pieces, so a
// body of one-byte chunks costs few sends; a cut stops inside whatever part
// of the framing it falls on.
bool ServerConnection::SendChunked(const Script::Step& step) {
  const Script::Chunking& chunking = step.chunking;
  const std::int64_t chunkSize = std::max<std::int64_t>(chunking.chunkSize, 1);
  std::int64_t budget = chunking.cutAfterBytes < 0 ? INT64_MAX : chunking.cutAfterBytes;
  std::string out;
  // False when the client has gone; a spent budget sends nothing more but
  // lets the script go on to its ending.
  auto flush = [&]() {
    std::int64_t piece = std::min<std::int64_t>(static_cast<std::int64_t>(out.size()), budget);
    bool sent = SendAll(out.data(), piece);
    budget -= piece;
    out.clear();
    return sent;
  };
  auto sizeLine = [&](std::int64_t size) {
    char hex[32];
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(size));
    out += hex;
    out += chunking.extension;
    out += "\r\n";
  };
  std::vector<char> buffer(static_cast<std::size_t>(std::min<std::int64_t>(chunkSize, 64 * 1024)));
  std::int64_t offset = step.offset;
  const std::int64_t end = step.offset + step.length;
  while (offset < end && budget > 0) {
    const std::int64_t chunk = std::min(chunkSize, end - offset);
    sizeLine(chunk);
    for (std::int64_t done = 0; done < chunk;) {
      std::size_t piece =
          static_cast<std::size_t>(std::min<std::int64_t>(chunk - done, static_cast<std::int64_t>(buffer.size())));
      step.resource->Read(offset + done, buffer.data(), piece);
      out.append(buffer.data(), piece);
      done += static_cast<std::int64_t>(piece);
      if (out.size() >= static_cast<std::size_t>(kSendChunk) * 4) {
        if (!flush()) return false;
        if (budget == 0) return true;
      }
    }
    out += "\r\n";
    offset += chunk;
  }
  if (budget > 0) {
    sizeLine(0);
    out += chunking.trailer;
    out += "\r\n";
  }
  return flush();
}

// What the client has not acknowledged is in this end's send queue; what it
// has not read, in its own receive queue, which on loopback is the other row
// of the same table.
void ServerConnection::WaitUntilDelivered(bool read) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kLongestDeliveryWaitMilliseconds);
  if (WaitUntilEmpty([this] { return SendQueue(local_, peer_); }, deadline, stop_) && read) {
    WaitUntilEmpty([this] { return ReceiveQueue(peer_, local_); }, deadline, stop_);
  }
}

// Reading while silent lets the server notice a client that has gone away;
// a connection that must never be read just waits.
void ServerConnection::StaySilent(int milliseconds, bool mayRead) {
  if (!mayRead) {
    stop_.WaitFor(milliseconds);
    return;
  }
  const bool forever = milliseconds < 0;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : milliseconds);
  char sink[4096];
  while (!stop_.Raised() && (forever || Clock::now() < deadline)) {
    int r = pf::SocketRecv(socket_, sink, sizeof sink, 0);
    if (r == 0 || (r < 0 && !IsTimeout(pf::SocketError()))) return;
  }
}

// Unread bytes in the receive queue turn a close into a reset on both
// systems, so the sending side is shut first and what the client still sends
// is read away before the socket is closed.
void ServerConnection::CloseGracefully() {
  if (socket_ == pf::kInvalidSocket) return;
  pf::SocketShutdown(socket_, 1);
  char sink[4096];
  for (int round = 0; round < kDrainRounds && !stop_.Raised(); ++round) {
    if (pf::SocketRecv(socket_, sink, sizeof sink, 0) <= 0) break;
  }
  CloseNow();
}

void ServerConnection::CloseWithReset() {
  if (socket_ == pf::kInvalidSocket) return;
  struct {
    std::uint16_t onoff;
    std::uint16_t seconds;
  } linger{1, 0};
  pf::SocketSetOption(socket_, pf::kSolSocket, pf::kSoLinger, &linger, sizeof linger);
  CloseNow();
}

void ServerConnection::CloseNow() {
  if (socket_ == pf::kInvalidSocket) return;
  pf::SocketClose(socket_);
  socket_ = pf::kInvalidSocket;
}

}  // namespace ql::test
