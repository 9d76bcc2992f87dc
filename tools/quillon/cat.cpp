// quillon cat URL: bytes of the resource to standard output, either as exact
// blocks (toEnd 0: one ranged request per block, or fewer when the library
// reads ahead) or as one streaming request for the rest of the resource that
// every following block continues (toEnd 1).
#include "commands.h"
#include "console.h"
#include "copy.h"
#include "source.h"
#include "verbose.h"

namespace quillon_cli {

// The plan for the bytes of options' range of source to standard output.
CopyPlan StreamingPlan(const Options& options) {
  CopyPlan plan;
  plan.start = options.offset;
  plan.length = options.length;
  plan.toEnd = options.stream;
  if (options.block != 0) {
    plan.block = options.block;
  } else if (options.classic && !options.stream) {
    // Through QL_Open every block is a request of its own, so blocks are big.
    plan.block = 1u << 20;
  } else if (console::IsRegularFile(stdout)) {
    // Nobody watches a file fill: the blocks need not start small.
    plan.block = 1u << 16;
  } else {
    // A terminal or a pipe shows each block as it arrives; the extended
    // source reads ahead, so small blocks cost no requests.
    plan.block = kLargestAdaptiveBlock;
    plan.adaptive = true;
  }
  return plan;
}

ExitStatus RunCat(const Options& options) {
  Source source;
  ExitStatus status = kExitOk;
  if (!source.Open(options.operands[0], options, &status)) return status;
  status = CopyToStandardOutput(source, StreamingPlan(options));
  verbose::Totals(options, source);
  return status;
}

}  // namespace quillon_cli
