// One variant of one job, its operation repeated without timing or checks,
// for perf, callgrind and strace to look at.
#pragma once

#include "context.h"
#include "options.h"

namespace bench {

int RunProfile(const Context& ctx, const Options& options);

// The job of that key, built for ctx; false for an unknown key.
bool BuildJob(const Context& ctx, const std::string& key, struct Job* job);

}  // namespace bench
