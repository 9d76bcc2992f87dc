/*
 * Yields any slice of a resource from one of two sources: a string it owns, or a function of the
 * offset that needs no storage. Read picks the source by pattern_, and Bytes wraps it for callers
 * that want a string. PatternBytes computes the same bytes as a pattern resource without needing
 * one, so expected data can be built independently.
 */
#include "support/resource.h"

#include <cstring>
#include <utility>

namespace ql::test {

std::uint8_t PatternByte(std::int64_t offset) {
  // Unsigned arithmetic, so the sum and the products wrap by definition.
  std::uint64_t x = static_cast<std::uint64_t>(offset) + 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return static_cast<std::uint8_t>(x ^ (x >> 31));
}

std::string PatternBytes(std::int64_t offset, std::size_t length) {
  std::string out(length, '\0');
  for (std::size_t i = 0; i < length; ++i) {
    out[i] = static_cast<char>(PatternByte(offset + static_cast<std::int64_t>(i)));
  }
  return out;
}

Resource::Resource(std::string bytes, std::int64_t length, bool pattern)
    : bytes_(std::move(bytes)), length_(length), pattern_(pattern) {}

Resource Resource::FromBytes(std::string bytes) {
  // The length is taken before the move, which may leave the string empty.
  std::int64_t length = static_cast<std::int64_t>(bytes.size());
  return Resource(std::move(bytes), length, false);
}

Resource Resource::Pattern(std::int64_t length) { return Resource(std::string(), length, true); }

void Resource::Read(std::int64_t offset, char* out, std::size_t length) const {
  if (pattern_) {
    for (std::size_t i = 0; i < length; ++i) {
      out[i] = static_cast<char>(PatternByte(offset + static_cast<std::int64_t>(i)));
    }
  } else {
    std::memcpy(out, bytes_.data() + offset, length);
  }
}

std::string Resource::Bytes(std::int64_t offset, std::size_t length) const {
  std::string out(length, '\0');
  Read(offset, &out[0], length);
  return out;
}

}  // namespace ql::test
