// The tool's commands; each returns the process's exit status.
#pragma once

#include "options.h"
#include "outcome.h"

namespace quillon_cli {

ExitStatus RunInfo(const Options& options);
ExitStatus RunCat(const Options& options);
ExitStatus RunGet(const Options& options);
ExitStatus RunError(const Options& options);
ExitStatus RunSettings(const Options& options);

// How cat (and get -) read: the range of the options, in blocks that suit
// where standard output goes.
struct CopyPlan;
CopyPlan StreamingPlan(const Options& options);

}  // namespace quillon_cli
