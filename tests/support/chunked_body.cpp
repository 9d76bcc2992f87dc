#include "support/chunked_body.h"

#include <cstdint>

namespace ql::test {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

ChunkedBody DecodeChunked(const std::string& bytes) {
  ChunkedBody body;
  std::size_t at = 0;
  for (;;) {
    std::size_t lineEnd = bytes.find("\r\n", at);
    if (lineEnd == std::string::npos) return body;
    std::uint64_t size = 0;
    std::size_t digits = 0;
    for (std::size_t i = at; i < lineEnd && HexDigit(bytes[i]) >= 0; ++i, ++digits) {
      size = size * 16 + static_cast<std::uint64_t>(HexDigit(bytes[i]));
    }
    const char after = at + digits < lineEnd ? bytes[at + digits] : ';';
    if (digits == 0 || digits > 15 || (after != ';' && after != ' ' && after != '\t')) {
      body.state = ChunkedState::kMalformed;
      return body;
    }
    at = lineEnd + 2;
    if (size == 0) break;
    if (bytes.size() < at + size + 2) {
      body.data.append(bytes, at, bytes.size() - at < size ? bytes.size() - at : size);
      return body;
    }
    body.data.append(bytes, at, size);
    at += size;
    if (bytes.compare(at, 2, "\r\n") != 0) {
      body.state = ChunkedState::kMalformed;
      return body;
    }
    at += 2;
  }
  // The trailer: header lines up to an empty one.
  for (;;) {
    std::size_t lineEnd = bytes.find("\r\n", at);
    if (lineEnd == std::string::npos) return body;
    if (lineEnd == at) break;
    body.trailer.append(bytes, at, lineEnd + 2 - at);
    at = lineEnd + 2;
  }
  body.state = ChunkedState::kComplete;
  body.length = at + 2;
  return body;
}

}  // namespace ql::test
