// The ways get fetches a resource into a file: through QL_DownloadFileEx, or
// under --classic through QL_DownloadFile exactly as the fourteen functions allow.
#pragma once

#include <string>

#include "options.h"
#include "outcome.h"

namespace quillon_cli {

ExitStatus DownloadExtended(const Options& options, const std::string& url, const std::string& file);
ExitStatus DownloadClassic(const Options& options, const std::string& url, const std::string& file);

// Whether a file (or anything else) is there under that name.
bool Exists(const std::string& file);

}  // namespace quillon_cli
