// Whether a 206 carries what was asked, judged by its Content-Range: the
// rule every request of both engines applies before a byte of the answer
// reaches the host. An answer without Content-Range is taken at its word.
#pragma once

#include <cstdint>
#include <string>

namespace ql::http {

// It starts at first, ends at last (inclusive) and names no total other than
// knownLength (-1: the source knows none, any total will do).
bool PartialAnswerIs(const std::string& contentRange, std::int64_t first, std::int64_t last, std::int64_t knownLength);

// The answer to the byte-0 probe: it starts at byte 0 and names no total
// other than knownLength; where it ends does not matter.
bool PartialAnswerCoversByteZero(const std::string& contentRange, std::int64_t knownLength);

}  // namespace ql::http
