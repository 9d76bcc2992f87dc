// Reading a body in the chunked transfer coding on the client side of the
// server's own tests: written apart from the library's decoder, so the two
// cannot share a mistake.
#pragma once

#include <cstddef>
#include <string>

namespace ql::test {

enum class ChunkedState { kComplete, kIncomplete, kMalformed };

struct ChunkedBody {
  ChunkedState state = ChunkedState::kIncomplete;
  std::string data;        // the chunks' bytes joined, as far as they go
  std::string trailer;     // the trailer's header lines, each with its CR LF
  std::size_t length = 0;  // bytes of the encoding up to and with the final blank line
};

// Decodes from the start of bytes; extensions after a chunk size are skipped.
ChunkedBody DecodeChunked(const std::string& bytes);

}  // namespace ql::test
