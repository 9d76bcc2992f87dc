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
  // From nginx's status page around the operation; -1 when unavailable.
  std::int64_t serverRequests = -1;
  std::int64_t serverConnections = -1;
};

}  // namespace bench
