// What -v shows on standard error, each line starting "* ". The tool sees the
// library's interface, not the wire: it reports what the library tells it
// (the URL read after redirects, the last status, the type and validators,
// the requests, connections and body bytes counted), never request heads.
#pragma once

#include <string>

#include "options.h"
#include "source.h"

namespace quillon_cli::verbose {

void Line(const Options& options, const std::string& text);

// How the URL is about to be opened, with the settings that matter.
void Opening(const Options& options, const std::string& url);
// What the open learnt.
void Opened(const Options& options, const Source& source);
// The counters once the command's transfers are done, after whose ("the
// look before the download: ") when not empty.
void Totals(const Options& options, const Source& source, const std::string& whose = "");

}  // namespace quillon_cli::verbose
