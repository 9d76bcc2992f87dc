// The Markdown of a run: one table of every job's variants with medians,
// ranges and ratios, the peak-memory table, and the goals with met / not met.
#pragma once

#include <string>
#include <vector>

#include "job.h"
#include "rss_job.h"

namespace bench {

std::string Report(const std::vector<JobResult>& jobs, const std::vector<RssResult>& rss);

// The goals of persistent connections, read-ahead, downloads and TLS, as a
// table of both clients' figures side by side.
std::string KeptAliveReport(const std::vector<JobResult>& jobs, const std::vector<RssResult>& rss);

}  // namespace bench
