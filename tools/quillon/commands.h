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

}  // namespace quillon_cli
