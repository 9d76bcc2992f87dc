// The loop of every download, whichever engine reads: blocks asked of the
// engine and written to the file as they come, until the resource's end or
// the first failure. Each engine gives what differs: how the next block is
// read, what it asks before each block, and what happens before the first
// byte is written.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace ql::source {

class BlockReader {
 public:
  virtual ~BlockReader() = default;
  // Before each block: 0, or the cause that stops the download.
  virtual int BeforeBlock() { return 0; }
  // Up to size bytes of the resource into buffer, their number in *count:
  // 0, or the cause of a failure.
  virtual int ReadNextBlock(char* buffer, std::uint32_t size, std::uint32_t* count) = 0;
  // Once, before the first byte is written (or at the end, for an empty
  // resource): false fails the download as a write would.
  virtual bool BeforeFirstWrite() { return true; }
  // The bytes a failed read delivered are written too (a partial file that
  // a later download continues), not only those of whole blocks.
  virtual bool KeepsCutBlocks() const { return false; }
};

// Reads blocks of at most blockSize bytes into buffer until total bytes are
// done (total -1: until a block comes back short, the end of a resource of
// unknown length), writing each to file. done counts on from where it
// stands. 0 when complete, else the cause: the reader's, or QL_ERR_FILE_WRITE.
int RunDownloadLoop(BlockReader& reader, platform::OutputFile* file, char* buffer, std::uint32_t blockSize,
                    std::int64_t total, std::int64_t& done);

}  // namespace ql::source
