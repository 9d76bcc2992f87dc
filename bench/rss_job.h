// Peak memory of a download of the large file (1 GiB unless told otherwise): each sample is a child process that
// reads its VmHWM when idle (libraries loaded, nothing transferred), then
// downloads, then reads VmHWM again.
#pragma once

#include <string>
#include <vector>

#include "context.h"
#include "options.h"
#include "stats.h"

namespace bench {

struct RssResult {
  std::string name;
  Summary idleKiB;
  Summary peakKiB;
  Summary growthKiB;
  bool ok = false;
  std::string note;
};

std::vector<RssResult> RunRssJob(const Context& ctx, const std::string& self);

// The child's side: prints "idle_kib peak_kib" and returns 0 on success.
int RunRssChild(const Options& options);

}  // namespace bench
