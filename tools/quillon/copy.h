// Bytes of an open source to standard output, block by block, each block
// written and flushed as soon as the library hands it over.
#pragma once

#include <cstdint>

#include "outcome.h"
#include "progress.h"
#include "rate_limit.h"
#include "source.h"

namespace quillon_cli {

struct CopyPlan {
  std::int64_t start = 0;
  std::int64_t length = -1;  // -1: to the end of the resource
  std::uint32_t block = 65536;
  bool toEnd = false;            // one request for the rest, which every block continues
  Progress* progress = nullptr;  // shown as blocks are written, when not null
  bool stopOnInterrupt = false;  // Ctrl-C ends the copy with 130 between blocks
  RateLimit* limit = nullptr;    // holds each read back, when not null
};

ExitStatus CopyToStandardOutput(const Source& source, const CopyPlan& plan);

}  // namespace quillon_cli
