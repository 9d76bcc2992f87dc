// One accepted connection of the test server, driven by a Script. Every
// blocking call runs with a short socket timeout and is retried until the
// server stops, so no thread stays blocked once the server is destroyed and
// no socket is ever closed by a thread other than the one using it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "support/script.h"
#include "support/stop_signal.h"

namespace ql::test {

class ServerConnection {
 public:
  // peer: the client's address, as accepted.
  ServerConnection(platform::SocketHandle socket, const platform::SocketAddressV4& peer, const StopSignal& stop);
  ~ServerConnection();
  ServerConnection(const ServerConnection&) = delete;
  ServerConnection& operator=(const ServerConnection&) = delete;

  // The bytes received until the head's blank line (with whatever arrived in
  // the same receive after it), the client's close, the byte limit or the timeout.
  std::string ReadHead(int timeoutMilliseconds);
  void Run(const Script& script);

 private:
  bool SendAll(const char* data, std::int64_t length);
  bool SendSlowly(const std::string& bytes, int delayMilliseconds);
  bool SendResource(const Script::Step& step);
  void WaitUntilDelivered();
  void StaySilent(int milliseconds, bool mayRead);
  void CloseGracefully();
  void CloseWithReset();
  void CloseNow();

  platform::SocketHandle socket_;
  platform::SocketAddressV4 local_{};
  platform::SocketAddressV4 peer_;
  const StopSignal& stop_;
};

}  // namespace ql::test
