// The status line of a parsed answer, written back for a person to read.
#pragma once

#include <string>

#include "http/http_response.h"

namespace ql::http {

// "HTTP/1.1 403 Forbidden": version, status and reason as the head carried
// them. A byte that is no printable ASCII shows as '?', so a
// server cannot put line breaks or terminal controls into what a host shows.
std::string StatusLine(const HttpResponse& response);

}  // namespace ql::http
