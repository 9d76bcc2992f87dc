// The value of a Content-Range header as a 206 answer carries it:
//   bytes FIRST-LAST/TOTAL     (TOTAL may be "*": the server does not say)
// "bytes" in any letter case; blanks around the value and its parts are
// allowed, as real servers write them.
#pragma once

#include <cstdint>
#include <string>

namespace ql::http {

struct ContentRange {
  std::int64_t first = 0;
  std::int64_t last = 0;  // inclusive
  std::int64_t total = kTotalUnknown;

  static constexpr std::int64_t kTotalUnknown = -1;
};

// True when value is a satisfied range: digits only, no number beyond the
// largest 64-bit value, first <= last, and last < total when a total is given.
// On false, range is left as it was.
bool ParseContentRange(const std::string& value, ContentRange& range);

// The value a 416 answer carries, "bytes */TOTAL": true with total (digits
// only, at most the largest 64-bit value), false for anything else, total
// then left as it was.
bool ParseUnsatisfiedRange(const std::string& value, std::int64_t& total);

}  // namespace ql::http
