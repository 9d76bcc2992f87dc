// A plain client over the platform sockets, for checking servers without the
// library in between: what arrived, and how the connection ended.
#pragma once

#include <string>

#include "platform/platform.h"
#include "support/request_head.h"

namespace ql::test {

struct Received {
  enum class End { kClosed, kReset, kTimedOut, kError };
  std::string bytes;
  End end = End::kError;
  int error = 0;  // the Winsock error number for kReset, kTimedOut and kError
  // ReceiveAnswer: the answer arrived whole (end then tells nothing).
  bool complete = false;
};

const char* EndName(Received::End end);

class LoopbackClient {
 public:
  explicit LoopbackClient(int port);
  ~LoopbackClient();
  LoopbackClient(const LoopbackClient&) = delete;
  LoopbackClient& operator=(const LoopbackClient&) = delete;

  bool Connected() const { return socket_ != platform::kInvalidSocket; }
  int ConnectError() const { return connectError_; }
  bool Send(const std::string& bytes);
  // Receives until the server closes or resets, or nothing arrives for the
  // given time. An orderly end is probed with a one-byte send to tell a reset.
  Received ReceiveAll(int timeoutMilliseconds);
  // Receives exactly one answer, so the next request can follow on the same
  // connection: its head, then as many body bytes as Content-Length says,
  // the chunks up to the trailer's blank line, or (with neither) all until
  // the close. An answer to HEAD (bodiless) and a 1xx, 204 or 304 end with
  // the head. Bytes behind the answer are kept for the next receive. Waits
  // at most the given time for each receive.
  Received ReceiveAnswer(int timeoutMilliseconds, bool bodiless = false);
  // Half-closes: the server sees the end of the requests, answers still
  // arrive. Under wine a reset after it then reads as a close.
  void ShutdownSending();
  void Close();

 private:
  // One receive into pending_: its byte count, or 0 / -1 as the socket gave.
  int ReceiveSome(int timeoutMilliseconds, Received* received);
  // Where the answer at the start of pending_ ends, or npos while incomplete;
  // once closed, a body without framing ends with the bytes received.
  std::size_t AnswerEnd(bool bodiless, bool closed) const;

  platform::SocketHandle socket_ = platform::kInvalidSocket;
  std::string pending_;
  bool sendingShut_ = false;
  int connectError_ = 0;
};

// A response split into its status, its head (header lookup as for requests)
// and the body behind the blank line.
struct Answer {
  int status = 0;  // 0 when the first line is not "HTTP/x.y NNN ..."
  RequestHead head;
  std::string body;
};

Answer ParseAnswer(const std::string& bytes);

// A port on 127.0.0.1 that nothing listens on at the moment of the call: for
// a refused connection, or for a server about to be started on it.
int FreeLoopbackPort();

// Sends request on a new connection and returns the whole answer.
Received Exchange(int port, const std::string& request, int timeoutMilliseconds = 5000);

}  // namespace ql::test
