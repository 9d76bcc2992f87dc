// One accepted connection of the test server, driven by a Script. Every
// blocking call runs with a short socket timeout and is retried until the
// server stops, so no thread stays blocked once the server is destroyed and
// no socket is ever closed by a thread other than the one using it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "support/script.h"
#include "support/stop_signal.h"

namespace ql::test {

// How long each of the server's receives and sends waits before it looks
// at its stop signal again.
constexpr int kServerPollMilliseconds = 100;

class ServerConnection {
 public:
  // peer: the client's address, as accepted.
  ServerConnection(platform::SocketHandle socket, const platform::SocketAddressV4& peer, const StopSignal& stop);
  ~ServerConnection();
  ServerConnection(const ServerConnection&) = delete;
  ServerConnection& operator=(const ServerConnection&) = delete;

  // Where Run stopped: at the connection's end, or at a step that needs the
  // next request read first.
  enum class Pause { kEnded, kReadRequest, kServeNextRequest };

  // The bytes received until the head's blank line, the client's close, the
  // byte limit or the timeout. Bytes after the blank line are kept for the
  // next call, so requests sent back to back are read one at a time.
  std::string ReadHead(int timeoutMilliseconds);
  // Runs the steps from *next on. At a ReadRequest or ServeNextRequest step
  // it returns with *next just past that step; a script that runs out ends
  // the connection gracefully.
  Pause Run(const Script& script, std::size_t* next);
  // Graceful end: FIN after everything sent, what the client still sends read away.
  void CloseGracefully();

 private:
  bool SendAll(const char* data, std::int64_t length);
  bool WaitForClientBytes();
  bool SendSlowly(const std::string& bytes, int delayMilliseconds);
  bool SendResource(const Script::Step& step);
  bool SendChunked(const Script::Step& step);
  void WaitUntilDelivered(bool read);
  void StaySilent(int milliseconds, bool mayRead);
  void CloseWithReset();
  void CloseNow();

  platform::SocketHandle socket_;
  platform::SocketAddressV4 local_{};
  platform::SocketAddressV4 peer_;
  const StopSignal& stop_;
  std::string pending_;  // received after the last head's blank line
};

}  // namespace ql::test
