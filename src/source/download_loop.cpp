#include "source/download_loop.h"

#include "quillon.h"

namespace ql::source {

int RunDownloadLoop(BlockReader& reader, platform::OutputFile* file, char* buffer, std::uint32_t blockSize,
                    std::int64_t total, std::int64_t& done) {
  if (buffer == nullptr) return QL_ERR_NULL_BUFFER;
  bool begun = false;
  auto write = [&](std::uint32_t count) -> int {
    if (count == 0) return 0;
    if (!begun && !(begun = true, reader.BeforeFirstWrite())) return QL_ERR_FILE_WRITE;
    return platform::WriteOutputFile(file, buffer, count) ? 0 : QL_ERR_FILE_WRITE;
  };
  for (;;) {
    const std::int64_t left = total >= 0 ? total - done : blockSize;
    if (left <= 0) break;
    const std::uint32_t n = left < blockSize ? static_cast<std::uint32_t>(left) : blockSize;
    if (int stop = reader.BeforeBlock()) return stop;
    std::uint32_t count = 0;
    const int cause = reader.ReadNextBlock(buffer, n, &count);
    if (cause != 0) {
      const int written = reader.KeepsCutBlocks() ? write(count) : 0;
      if (written == 0) done += reader.KeepsCutBlocks() ? count : 0;
      return written != 0 ? written : cause;
    }
    if (int failure = write(count)) return failure;
    done += count;
    // Only the end of a resource of unknown length delivers less than asked.
    if (count < n) break;
  }
  // An empty resource empties the file too.
  if (!begun && !reader.BeforeFirstWrite()) return QL_ERR_FILE_WRITE;
  return 0;
}

}  // namespace ql::source
