// quillon cat URL: bytes of the resource to standard output, either as exact
// blocks (toEnd 0: one ranged request per block, or fewer when the library
// reads ahead) or as one streaming request for the rest of the resource that
// every following block continues (toEnd 1).
#include "commands.h"
#include "copy.h"
#include "source.h"
#include "verbose.h"

namespace quillon_cli {

ExitStatus RunCat(const Options& options) {
  Source source;
  ExitStatus status = kExitOk;
  if (!source.Open(options.operands[0], options, &status)) return status;

  CopyPlan plan;
  plan.start = options.offset;
  plan.length = options.length;
  // Through QL_Open every block is a request of its own, so blocks are big;
  // the extended source reads ahead, so small blocks cost no requests and
  // reach the terminal as they arrive.
  plan.block = options.block != 0 ? options.block : options.classic ? 1u << 20 : 1u << 16;
  plan.toEnd = options.stream;
  status = CopyToStandardOutput(source, plan);
  verbose::Totals(options, source);
  return status;
}

}  // namespace quillon_cli
