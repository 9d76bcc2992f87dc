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
  void Close();

 private:
  platform::SocketHandle socket_ = platform::kInvalidSocket;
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
