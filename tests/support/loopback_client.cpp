#include "support/loopback_client.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "support/chunked_body.h"
#include "support/loopback_address.h"

namespace ql::test {
namespace {

namespace pf = ql::platform;

bool IsReset(int error) { return error == pf::kWsaEconnreset || error == pf::kWsaEconnaborted; }

}  // namespace

const char* EndName(Received::End end) {
  switch (end) {
    case Received::End::kClosed: return "closed";
    case Received::End::kReset: return "reset";
    case Received::End::kTimedOut: return "timed out";
    case Received::End::kError: return "error";
  }
  return "?";
}

LoopbackClient::LoopbackClient(int port) {
  pf::SocketHandle s = pf::SocketOpen(pf::kAfInet, pf::kSockStream, 0);
  if (s == pf::kInvalidSocket) {
    connectError_ = pf::SocketError();
    return;
  }
  pf::SocketAddressV4 address = LoopbackAddress(port);
  if (pf::SocketConnect(s, &address, sizeof address) != 0) {
    // Read before the close, which could replace the last error. socket_ is still invalid, so
    // Connected gives false and the destructor closes nothing.
    connectError_ = pf::SocketError();
    pf::SocketClose(s);
    return;
  }
  socket_ = s;
}

LoopbackClient::~LoopbackClient() { Close(); }

// One send may take only part: of 10 bytes with 6 taken, the next call starts at offset 6 with 4
// left. On false, SocketError still holds the reason, which Exchange reads at once.
bool LoopbackClient::Send(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    int r = pf::SocketSend(socket_, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
    if (r <= 0) return false;
    sent += static_cast<std::size_t>(r);
  }
  return true;
}

Received LoopbackClient::ReceiveAll(int timeoutMilliseconds) {
  Received received;
  for (;;) {
    // The limit applies to each receive, so a server that trickles bytes can keep this loop going
    // far longer than the given time.
    if (ReceiveSome(timeoutMilliseconds, &received) <= 0) break;
  }
  received.bytes.swap(pending_);
  pending_.clear();
  return received;
}

int LoopbackClient::ReceiveSome(int timeoutMilliseconds, Received* received) {
  std::uint32_t timeout = static_cast<std::uint32_t>(timeoutMilliseconds);
  pf::SocketSetOption(socket_, pf::kSolSocket, pf::kSoRcvTimeo, &timeout, sizeof timeout);
  char buffer[16 * 1024];
  int r = pf::SocketRecv(socket_, buffer, sizeof buffer, 0);
  if (r > 0) {
    pending_.append(buffer, static_cast<std::size_t>(r));
    return r;
  }
  if (r == 0) {
    // Wine hands a reset to recv as an orderly end; a send after a reset
    // fails at once on both systems, a send after a close does not. Once
    // this end has shut its sending side no send can tell, so the end reads
    // as a close there.
    if (!sendingShut_ && pf::SocketSend(socket_, "", 1, 0) < 0 && IsReset(pf::SocketError())) {
      received->end = Received::End::kReset;
      // recv returned 0 and gave no error number, so the reset's is filled in by hand.
      received->error = pf::kWsaEconnreset;
    } else {
      received->end = Received::End::kClosed;
    }
    return 0;
  }
  received->error = pf::SocketError();
  if (IsReset(received->error)) {
    received->end = Received::End::kReset;
  } else if (received->error == pf::kWsaEtimedout) {
    received->end = Received::End::kTimedOut;
  }
  return -1;
}

std::size_t LoopbackClient::AnswerEnd(bool bodiless, bool closed) const {
  std::size_t headEnd = pending_.find("\r\n\r\n");
  if (headEnd == std::string::npos) return std::string::npos;
  headEnd += 4;
  Answer answer = ParseAnswer(pending_.substr(0, headEnd));
  if (bodiless || (answer.status >= 100 && answer.status < 200) || answer.status == 204 || answer.status == 304) {
    return headEnd;
  }
  // Chunked is looked at before Content-Length, so it wins when a head has both. A body cut short
  // stays npos even after the close, and ReceiveAnswer then leaves complete false.
  if (HasToken(answer.head.Header("transfer-encoding"), "chunked")) {
    ChunkedBody body = DecodeChunked(pending_.substr(headEnd));
    return body.state == ChunkedState::kComplete ? headEnd + body.length : std::string::npos;
  }
  if (answer.head.HasHeader("content-length")) {
    std::size_t length =
        static_cast<std::size_t>(std::strtoull(answer.head.Header("content-length").c_str(), nullptr, 10));
    // With a head of 40 bytes and a Content-Length of 5, 43 pending bytes are too few; 50 give an
    // end of 45 and leave 5 for the next answer.
    return pending_.size() - headEnd >= length ? headEnd + length : std::string::npos;
  }
  return closed ? pending_.size() : std::string::npos;
}

Received LoopbackClient::ReceiveAnswer(int timeoutMilliseconds, bool bodiless) {
  Received received;
  bool closed = false;
  std::size_t end;
  for (;;) {
    end = AnswerEnd(bodiless, closed);
    if (end != std::string::npos || closed) break;
    if (ReceiveSome(timeoutMilliseconds, &received) <= 0) {
      if (received.end != Received::End::kClosed) break;
      // One more pass lets AnswerEnd accept a body that only the close ends; the loop then stops
      // whatever it finds.
      closed = true;
    }
  }
  if (end == std::string::npos) {
    received.bytes.swap(pending_);
    pending_.clear();
    return received;
  }
  received.complete = true;
  received.bytes = pending_.substr(0, end);
  pending_.erase(0, end);
  return received;
}

void LoopbackClient::ShutdownSending() {
  if (socket_ == pf::kInvalidSocket) return;
  pf::SocketShutdown(socket_, 1);
  // Turns off the probing send in ReceiveSome, which would now fail even after an orderly close.
  sendingShut_ = true;
}

void LoopbackClient::Close() {
  if (socket_ == pf::kInvalidSocket) return;
  pf::SocketClose(socket_);
  socket_ = pf::kInvalidSocket;
}

int FreeLoopbackPort() {
  pf::SocketHandle s = pf::SocketOpen(pf::kAfInet, pf::kSockStream, 0);
  if (s == pf::kInvalidSocket) return 0;
  // Port 0 has the system choose a free port, which SocketGetName then writes into address.
  pf::SocketAddressV4 address = LoopbackAddress(0);
  int length = sizeof address;
  int port = 0;
  if (pf::SocketBind(s, &address, sizeof address) == 0 && pf::SocketGetName(s, &address, &length) == 0) {
    port = pf::NetToHostShort(address.port);
  }
  pf::SocketClose(s);
  return port;
}

Answer ParseAnswer(const std::string& bytes) {
  Answer answer;
  std::size_t end = bytes.find("\r\n\r\n");
  answer.head = ParseRequestHead(end == std::string::npos ? bytes : bytes.substr(0, end + 4));
  if (end != std::string::npos) answer.body = bytes.substr(end + 4);
  const std::string& target = answer.head.target;  // the status line is read as version, status, reason
  // "HTTP/1.1 200 OK" puts "200" in target. Its first non-digit must be at index 3 or later, and
  // npos, the largest value, passes too; "20x" has one at 2 and leaves status 0.
  if (answer.head.method.compare(0, 5, "HTTP/") == 0 && target.size() >= 3 &&
      target.find_first_not_of("0123456789") >= 3) {
    answer.status = std::atoi(target.substr(0, 3).c_str());
  }
  return answer;
}

Received Exchange(int port, const std::string& request, int timeoutMilliseconds) {
  LoopbackClient client(port);
  Received received;
  if (!client.Connected()) {
    received.error = client.ConnectError();
    return received;
  }
  if (!client.Send(request)) {
    received.error = pf::SocketError();
    return received;
  }
  return client.ReceiveAll(timeoutMilliseconds);
}

}  // namespace ql::test
