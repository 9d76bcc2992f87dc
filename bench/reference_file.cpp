/*
 * Writes reproducible pseudo-random files and checks received bytes against memory-mapped copies
 * of them. GenerateFiles creates the files through WriteFile, and a Reference maps one for
 * comparison. Map must succeed before Same or SameAsFile means anything, and the mapping lasts
 * until the Reference is destroyed.
 */
#include "reference_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace bench {
namespace {

bool WriteFile(const std::string& path, std::uint64_t size, std::string* error) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    *error = "cannot create " + path;
    return false;
  }
  // The size is part of the seed, so files of different sizes start from different states, while
  // the same size gives the same bytes on each run.
  std::uint64_t state = 0x9E3779B97F4A7C15ull ^ size;
  std::vector<std::uint64_t> chunk(1 << 17);  // 1 MiB
  bool ok = true;
  for (std::uint64_t done = 0; done < size && ok;) {
    for (auto& word : chunk) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      word = state;
    }
    // The last chunk is cut to what remains: a 4096-byte file takes only the first 512 words of
    // the 1 MiB chunk.
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, chunk.size() * 8));
    ok = std::fwrite(chunk.data(), 1, n, f) == n;
    done += n;
  }
  // fclose flushes what stdio still buffers, so a full disk may only show up here.
  if (std::fclose(f) != 0) ok = false;
  if (!ok) *error = "cannot write " + path;
  return ok;
}

}  // namespace

bool GenerateFiles(const std::string& root, std::uint64_t largeSize, std::uint64_t randomSize, std::string* error) {
  if (largeSize < kSmallestSize || randomSize < kSmallestSize) {
    *error = "the large and the random file need at least " + SizeText(kSmallestSize);
    return false;
  }
  for (const ServedFile& f : {kFile4K, kFile1M, ServedFile{kLargeName, largeSize}, ServedFile{kRandomName, randomSize}})
    if (!WriteFile(root + "/" + f.name, f.size, error)) return false;
  return true;
}

std::string SizeText(std::uint64_t size) {
  const char* units[] = {"GiB", "MiB", "KiB"};
  // Takes the largest unit that divides the size exactly, so nothing is rounded: 1.5 MiB becomes
  // "1536 KiB", and 1000 stays "1000 bytes".
  for (int i = 0; i < 3; ++i) {
    std::uint64_t unit = std::uint64_t{1} << (30 - 10 * i);
    if (size >= unit && size % unit == 0) return std::to_string(size / unit) + " " + units[i];
  }
  return std::to_string(size) + " bytes";
}

Reference::~Reference() {
  if (data_ != nullptr) ::munmap(const_cast<unsigned char*>(data_), size_);
}

bool Reference::Map(const std::string& path, std::string* error) {
  int fd = ::open(path.c_str(), O_RDONLY);
  struct stat st {};
  // An empty file is refused because mmap rejects a length of zero.
  if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size == 0) {
    if (fd >= 0) ::close(fd);
    *error = "cannot open " + path;
    return false;
  }
  // The mapping outlives the descriptor, which can be closed whatever the outcome.
  void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (p == MAP_FAILED) {
    *error = "cannot map " + path;
    return false;
  }
  data_ = static_cast<const unsigned char*>(p);
  size_ = static_cast<std::uint64_t>(st.st_size);
  return true;
}

bool Reference::Same(const void* bytes, std::size_t n, std::uint64_t offset) const {
  // Subtracting instead of adding offset and n keeps the range test from overflowing. With 4096
  // bytes mapped, offset 4000 and n 100, only 96 remain, so the answer is false before memcmp
  // could read past the end.
  return offset <= size_ && n <= size_ - offset && std::memcmp(bytes, data_ + offset, n) == 0;
}

bool Reference::SameAsFile(const std::string& path) const {
  Reference other;
  std::string ignored;
  if (!other.Map(path, &ignored)) return false;
  return other.size() == size_ && Same(other.data(), static_cast<std::size_t>(size_), 0);
}

}  // namespace bench
