// A plain client over the platform sockets, for checking servers without the
// library in between: what arrived, and how the connection ended.
#pragma once

#include <string>

#include "platform/platform.h"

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

// Sends request on a new connection and returns the whole answer.
Received Exchange(int port, const std::string& request, int timeoutMilliseconds = 5000);

}  // namespace ql::test
