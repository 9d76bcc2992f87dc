// quillon get URL FILE (or -o FILE, -O, or - for standard output).
#include "commands.h"
#include "console.h"
#include "copy.h"
#include "download.h"
#include "remote_name.h"
#include "source.h"
#include "verbose.h"

namespace quillon_cli {
namespace {

// Polled before every receive, so Ctrl-C also ends a read that is waiting.
int32_t QL_CALL StopOnInterrupt(void) { return console::Interrupted() ? 1 : 0; }

// Standard output takes the bytes in order as they arrive, over one request
// for the whole resource, with the progress on standard error.
ExitStatus GetToStandardOutput(const Options& options, const std::string& url) {
  Source source;
  ExitStatus status = kExitOk;
  if (!source.Open(url, options, &status)) return status;
  std::int32_t capability = source.Capability();
  Progress progress(DisplayFor(options), (capability & QL_CAP_LENGTH) ? source.Length() : -1, console::Columns(stderr));
  RateLimit limit(options.limitRate);
  console::WatchInterrupt();
  QL_SetCallBack(source.handle(), StopOnInterrupt);
  CopyPlan plan;
  plan.toEnd = true;
  plan.progress = &progress;
  plan.stopOnInterrupt = true;
  plan.limit = &limit;
  status = CopyToStandardOutput(source, plan);
  verbose::Totals(options, source);
  return status;
}

}  // namespace

ExitStatus RunGet(const Options& options) {
  const std::string& url = options.operands[0];
  if (options.target == Target::StandardOutput) return GetToStandardOutput(options, url);
  std::string file = options.output;
  if (options.target == Target::RemoteName) {
    std::string problem = RemoteName(url, &file);
    if (!problem.empty()) return Complain(problem, kExitUsage);
  }
  return options.classic ? DownloadClassic(options, url, file) : DownloadExtended(options, url, file);
}

}  // namespace quillon_cli
