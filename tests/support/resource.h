// The bytes a test resource consists of: either held in memory or computed
// from their offset, so a resource of several GiB costs no memory and a byte
// read at any offset can be checked without a copy of the whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ql::test {

// A byte that depends on every bit of its offset, so data taken from the
// wrong place (off by one, or by 4 GiB) shows up.
std::uint8_t PatternByte(std::int64_t offset);
std::string PatternBytes(std::int64_t offset, std::size_t length);

class Resource {
 public:
  static Resource FromBytes(std::string bytes);
  static Resource Pattern(std::int64_t length);

  std::int64_t Length() const { return length_; }
  // Copies length bytes from offset; the range must lie inside the resource.
  void Read(std::int64_t offset, char* out, std::size_t length) const;
  std::string Bytes(std::int64_t offset, std::size_t length) const;

 private:
  Resource(std::string bytes, std::int64_t length, bool pattern);

  std::string bytes_;
  std::int64_t length_;
  bool pattern_;
};

}  // namespace ql::test
