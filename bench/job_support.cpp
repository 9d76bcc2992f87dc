// Helpers the jobs share: host buffers and the random offsets of blocks.
#include <cstdlib>

#include "jobs.h"

namespace bench {

std::shared_ptr<char> AlignedBuffer(std::size_t size) {
  return std::shared_ptr<char>(static_cast<char*>(std::aligned_alloc(4096, size)), &std::free);
}

std::uint64_t RandomOffset(std::size_t index, std::uint64_t fileSize, std::uint32_t blockSize) {
  // splitmix64 of the index: reproducible, and independent of sampling order.
  std::uint64_t z = (index + 1) * 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return z % (fileSize - blockSize + 1);
}

}  // namespace bench
