// What one operation cost in requests, connections and body bytes: as the
// client reports it (Quillon's QL_GetInfo) and as nginx counted it.
#pragma once

#include <cstdint>

namespace bench {

struct Counters {
  // From the client; -1 where it cannot say (no handle, or not Quillon).
  std::int64_t requests = -1;
  std::int64_t connections = -1;
  std::int64_t bytes = -1;
  // Bytes the host was given, for what was fetched against what was used;
  // -1 where the job does not say.
  std::int64_t delivered = -1;
  // From nginx's status page around the operation; -1 when unavailable.
  std::int64_t serverRequests = -1;
  std::int64_t serverConnections = -1;
};

// All counts zero: the start of a sum.
inline Counters ZeroCounters() { return Counters{0, 0, 0, 0, 0, 0}; }

// Adds what moved between two readings of a client's running totals.
inline void AddDifference(Counters* sum, const Counters& before, const Counters& after) {
  sum->requests += after.requests - before.requests;
  sum->connections += after.connections - before.connections;
  sum->bytes += after.bytes - before.bytes;
}

}  // namespace bench
