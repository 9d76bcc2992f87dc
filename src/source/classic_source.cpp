#include "source/head_deadline.h"
#include "source/classic_source.h"

#include "http/head_end.h"

namespace ql::source {

ClassicSource::ClassicSource() : socket(new net::EventSocket()) {}

ClassicSource::~ClassicSource() {
  request.reset();
  response.reset();
  Close();
}

int ClassicSource::SendRequest(const char* data, int length) {
  socket->Close();
  socketMade = true;
  if (socket->Create(platform::kSockStream) != 0 || socket->ConnectV4(address, port) != 0) return 0;
  ++info.connections;
  int sent = 0;
  while (sent < length) {
    int r = socket->Send(data + sent, length - sent, 0);
    if (r == platform::kSocketError) break;
    sent += r;
  }
  if (sent != length) return 0;
  ++info.requests;
  return 1;
}

bool ClassicSource::StopRequested() {
  QL_HostFunction stop = callback;
  if (stop != nullptr && stop() != 0) return true;
  if (downloadCancel == nullptr) return false;
  // Differences of the wrapping tick count, never comparisons of its values.
  std::uint32_t now = platform::TickCount();
  if (now - lastCancelPoll < static_cast<std::uint32_t>(ReceiveTimeout())) return false;
  lastCancelPoll = now;
  return downloadCancel() != 0;
}

// The head is taken with as few receives as possible but never beyond its
// blank line: each round peeks at what has arrived, finds where the head
// ends, and consumes exactly the head bytes, so the body stays in the socket
// for the reader. Once its first byte is in, the whole head must follow
// within one receive timeout, so a server dribbling it cannot hold the call.
int ClassicSource::ReceiveHead(bool pollStop) {
  // A head given up on leaves nothing the connection could still carry: it
  // is closed at once, so the server sees the client leave, and the cause
  // stays the thread's value for the caller.
  auto Abandon = [this] {
    const int cause = platform::GetThreadError();
    socket->Close();
    platform::SetThreadError(cause);
    return 0;
  };
  const std::int32_t limit = ReceiveTimeout();
  socket->SetReceiveTimeout(limit);

  char buffer[kTextLimit];
  int have = 0;
  HeadDeadline deadline(limit);
  for (;;) {
    if (pollStop && StopRequested()) {
      socket->Close();
      platform::SetThreadError(QL_ERR_CANCELLED);
      return 0;
    }
    if (have > 0) {
      const std::int32_t left = deadline.Left();
      if (left == 0) {
        platform::SetThreadError(platform::kWsaEtimedout);
        return Abandon();
      }
      socket->SetReceiveTimeout(left);
    }
    if (have == kTextLimit) {
      // One byte more is looked at only to learn whether the head goes on: a
      // head of exactly kTextLimit bytes is still a head.
      char next;
      int more = socket->Recv(&next, 1, platform::kMsgPeek);
      if (more == platform::kSocketError) return Abandon();
      if (more > 0) {
        platform::SetThreadError(QL_ERR_HEAD_TOO_LONG);
        return Abandon();
      }
      break;
    }
    int peeked = socket->Recv(buffer + have, kTextLimit - have, platform::kMsgPeek);
    if (peeked == platform::kSocketError) return Abandon();
    if (peeked == 0) break;
    if (have == 0) deadline.FirstByte();
    http::HeadEnd end = http::FindHeadEnd(buffer, have + peeked, have);
    int wanted = end.found ? end.length - have : peeked;
    int taken = socket->Recv(buffer + have, wanted, 0);
    if (taken == platform::kSocketError) return Abandon();
    if (taken == 0) break;
    have += taken;
    if (end.found && have == end.length) break;
  }
  head.assign(buffer, have);

  response = std::make_unique<http::HttpResponse>();
  response->Feed(head);
  info.status = response->status;
  return 1;
}

void ClassicSource::Close() {
  socket->Close();
  socketMade = false;
  positioned = false;
}

// Runs on another thread while a read may be blocked in a receive or in a
// connect: closing the socket makes that call fail at once. It is closed
// whether or not it has connected yet, so a connect still under way ends too;
// a socket without a handle is left alone.
void ClassicSource::Abort() { socket->Close(); }

}  // namespace ql::source
