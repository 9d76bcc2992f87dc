#include "net/connection_pool.h"

#include <utility>

#include "net/tcp_socket.h"

namespace ql::net {

void ConnectionPool::Drop(Kept& connection) {
  // Closing a socket must not disturb the thread's error, which holds the
  // outcome of the host's call.
  const int error = platform::GetThreadError();
  if (connection.session) {
    connection.session.reset();
  }
  if (connection.handle != platform::kInvalidSocket) platform::SocketClose(connection.handle);
  connection.handle = platform::kInvalidSocket;
  platform::SetThreadError(error);
}

void ConnectionPool::Leave(const std::string& key, Kept connection) {
  std::vector<Idle> closing;
  {
    platform::CriticalSectionGuard guard(lock_);
    const std::uint32_t now = platform::TickCount();
    std::size_t sameKey = 0;
    for (const Idle& idle : idle_) sameKey += idle.key == key ? 1 : 0;
    std::vector<Idle> still;
    for (Idle& idle : idle_) {
      const bool expired = now - idle.since >= kIdleMilliseconds;
      const bool oldestOfOrigin = idle.key == key && sameKey >= kPerOrigin;
      if (expired || oldestOfOrigin) {
        if (idle.key == key) --sameKey;
        closing.push_back(std::move(idle));
      } else {
        still.push_back(std::move(idle));
      }
    }
    idle_.swap(still);
    idle_.push_back(Idle{key, std::move(connection), now});
    while (idle_.size() > kTotal) {
      closing.push_back(std::move(idle_.front()));
      idle_.erase(idle_.begin());
    }
  }
  for (Idle& idle : closing) Drop(idle.connection);
}

bool ConnectionPool::Take(const std::string& key, Kept* out) {
  std::vector<Idle> closing;
  bool found = false;
  {
    platform::CriticalSectionGuard guard(lock_);
    const std::uint32_t now = platform::TickCount();
    for (std::size_t i = idle_.size(); i-- > 0 && !found;) {
      if (idle_[i].key != key) continue;
      Idle idle = std::move(idle_[i]);
      idle_.erase(idle_.begin() + static_cast<std::ptrdiff_t>(i));
      const int error = platform::GetThreadError();
      const bool alive = now - idle.since < kIdleMilliseconds &&
                         (idle.connection.rest > 0 || platform::SocketWaitReadable(idle.connection.handle, 0) == 0);
      platform::SetThreadError(error);
      if (alive) {
        *out = std::move(idle.connection);
        found = true;
      } else {
        closing.push_back(std::move(idle));
      }
    }
  }
  for (Idle& idle : closing) Drop(idle.connection);
  return found;
}

void ConnectionPool::CloseAll() {
  // Deliberately not freed (see the declaration), but kept where a leak
  // checker can still see them: they are let go on purpose, not lost.
  static auto* letGo = new std::vector<std::unique_ptr<platform::TlsSession>>;
  std::vector<Idle> closing;
  {
    platform::CriticalSectionGuard guard(lock_);
    closing.swap(idle_);
    for (Idle& idle : closing)
      if (idle.connection.session != nullptr) letGo->push_back(std::move(idle.connection.session));
  }
  for (Idle& idle : closing) Drop(idle.connection);
}

std::size_t ConnectionPool::IdleCount() {
  platform::CriticalSectionGuard guard(lock_);
  return idle_.size();
}

namespace {

// Never destroyed, so that the unload hook and the closer below may run in
// either order, also after other static objects have gone.
ConnectionPool* MadePool() {
  static ConnectionPool* pool = new ConnectionPool;
  return pool;
}

void CloseKept() { MadePool()->CloseAll(); }

// The static owner: its destructor closes what is kept when the library's
// statics end (at dlclose or process exit); the unload hook does the same
// on Windows before Winsock stops, which is earlier.
struct Closer {
  Closer() { platform::SetUnloadHook(CloseKept); }
  ~Closer() { CloseKept(); }
} closer;

}  // namespace

ConnectionPool& SharedConnections() { return *MadePool(); }

}  // namespace ql::net
