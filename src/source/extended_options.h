// The options of the extended open and download with every default filled
// in, read from the host's structure as far as its size says it reaches.
#pragma once

#include <cstdint>
#include <string>

#include "quillon.h"

namespace ql::source {

struct ExtendedOptions {
  std::uint32_t flags = 0;
  std::int32_t connectTimeout = 10000;
  std::int32_t receiveTimeout = 0;  // 0: the source's default
  std::int32_t maxRedirects = 5;
  std::int32_t retries = 2;
  std::uint32_t readAheadLimit = 4u << 20;
  // No limit was named: a reader plainly going through the resource in
  // order is sent the rest of it as one answer.
  bool readAheadToEnd = true;
  // PEM certificates trusted besides the system's, or empty.
  std::string caFile;
  // The host named the proxy (proxy then "" for none); otherwise the
  // environment and the system's settings decide.
  bool proxyGiven = false;
  std::string proxy;

  bool Has(std::uint32_t flag) const { return (flags & flag) != 0; }
};

// False (-4 for the host) when options is not null and its size is 0 or
// does not reach flags. Fields the size does not reach, and fields that are
// 0 (or negative where only a positive value makes sense), take their
// defaults.
bool ReadExtendedOptions(const QL_OpenOptions* options, ExtendedOptions& out);

}  // namespace ql::source
