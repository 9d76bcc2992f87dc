// The connections that extended sources left for each other: idle, with
// their answers taken whole, kept by what they were opened for (scheme,
// host, port, proxy, trust) so that the next source of that origin opens
// without a new TCP connection or TLS handshake.
//
// A kept connection is only a socket handle and its TLS session, owned by
// nobody but the pool: no source's socket object holds it, so an abort
// (QL_CloseSocket) of any source can never reach it. A source that takes
// one adopts the handle into its own socket object and rebinds the session
// to its own connection, so from then on its abort ends it as it ends any
// connection of its own; a source that leaves one gives up the handle
// under the socket's use lock, where a racing abort either closed it first
// (nothing is left) or finds no handle (the left connection lives on).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/tls.h"

namespace ql::net {

class ConnectionPool {
 public:
  static constexpr std::size_t kPerOrigin = 4;
  static constexpr std::size_t kTotal = 16;
  static constexpr std::uint32_t kIdleMilliseconds = 30000;

  struct Kept {
    platform::SocketHandle handle = platform::kInvalidSocket;
    std::unique_ptr<platform::TlsSession> session;  // null for plain TCP
    // Bytes of the last answer's body still on their way (after TLS): the
    // source that left it did not wait for them, the next one receives and
    // drops them before its own answer.
    std::int64_t rest = 0;
  };

  ConnectionPool() = default;
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // Keeps a connected, idle handle (with nothing unread but its rest) for key; the
  // oldest of the origin, then the oldest of all, close beyond the limits.
  void Leave(const std::string& key, Kept connection);
  // The newest kept connection of key that is neither expired nor readable
  // (a readable idle connection is the server's close or bytes nobody asked
  // for; one with a rest to come is readable by rights, and its taker finds
  // out); those met on the way are closed. False when none is left.
  bool Take(const std::string& key, Kept* out);
  // Closes every kept connection. TLS sessions are let go without a word:
  // this runs as the library unloads, when the TLS library may already
  // have ended, and a close_notify is no part of closing an idle connection.
  void CloseAll();
  std::size_t IdleCount();

 private:
  struct Idle {
    std::string key;
    Kept connection;
    std::uint32_t since;  // TickCount when left
  };
  static void Drop(Kept& connection);

  platform::CriticalSection lock_;
  std::vector<Idle> idle_;  // oldest first
};

// The process's pool, shared by every thread; what it keeps is closed when
// the library unloads (on Windows before networking stops).
ConnectionPool& SharedConnections();

}  // namespace ql::net
