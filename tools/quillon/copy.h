// Bytes of an open source to standard output (or a file), block by block,
// each block written and flushed as soon as the library hands it over.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "outcome.h"
#include "progress.h"
#include "rate_limit.h"
#include "source.h"

namespace quillon_cli {

struct CopyPlan {
  std::int64_t start = 0;
  std::int64_t length = -1;  // -1: to the end of the resource
  // The block of every read; with adaptive, the largest one.
  std::uint32_t block = 65536;
  // A read returns once its whole block is in, so a slow server would show
  // nothing until a big block filled: adaptive starts with a small block,
  // doubles it while reads complete quickly and halves it when one waits.
  bool adaptive = false;
  bool toEnd = false;            // one request for the rest, which every block continues
  Progress* progress = nullptr;  // shown as blocks are written, when not null
  bool stopOnInterrupt = false;  // Ctrl-C ends the copy with 130 between blocks
  RateLimit* limit = nullptr;    // holds each read back, when not null
  // Where the bytes go when not to standard output: false when they cannot be written.
  std::function<bool(const char* bytes, std::uint32_t count)> write;
  std::string outName = "standard output";  // for the message when they cannot be written
};

// The block sizes of an adaptive copy.
constexpr std::uint32_t kFirstAdaptiveBlock = 16;
constexpr std::uint32_t kLargestAdaptiveBlock = 1u << 16;

ExitStatus CopyToStandardOutput(const Source& source, const CopyPlan& plan);

}  // namespace quillon_cli
