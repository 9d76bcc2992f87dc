// The files nginx serves, generated here so that every byte a client
// receives can be compared with the file itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bench {

struct ServedFile {
  const char* name;
  std::uint64_t size;
};

constexpr ServedFile kFile4K{"4k.bin", 4096};
constexpr ServedFile kFile1M{"1m.bin", 1u << 20};
constexpr ServedFile kFile1G{"1g.bin", 1u << 30};

// Writes the three files into root, pseudo-random bytes so that a block
// delivered from the wrong offset never matches by accident.
bool GenerateFiles(const std::string& root, std::string* error);

// A served file mapped read-only, for comparisons.
class Reference {
 public:
  Reference() = default;
  Reference(const Reference&) = delete;
  Reference& operator=(const Reference&) = delete;
  ~Reference();

  bool Map(const std::string& path, std::string* error);
  const unsigned char* data() const { return data_; }
  std::uint64_t size() const { return size_; }

  // True when bytes[0, n) equal the file from offset on.
  bool Same(const void* bytes, std::size_t n, std::uint64_t offset) const;
  // True when the file at path has exactly this file's bytes.
  bool SameAsFile(const std::string& path) const;

 private:
  const unsigned char* data_ = nullptr;
  std::uint64_t size_ = 0;
};

}  // namespace bench
