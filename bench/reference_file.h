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
// The large file (streams and downloads, 1 GiB unless told otherwise) and
// the file of random block reads (100 MiB unless told otherwise).
constexpr const char* kLargeName = "large.bin";
constexpr const char* kRandomName = "random.bin";
// The smallest size either may be given: the jobs' largest block.
constexpr std::uint64_t kSmallestSize = std::uint64_t{1} << 20;

// Writes the four files into root, pseudo-random bytes so that a block
// delivered from the wrong offset never matches by accident.
bool GenerateFiles(const std::string& root, std::uint64_t largeSize, std::uint64_t randomSize, std::string* error);

// "1 GiB", "100 MiB", "4 KiB", or bytes: for titles.
std::string SizeText(std::uint64_t size);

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
