// The host's extra header text once a source has left the origin it was
// opened on: the lines that carry the host's credentials for that server go,
// the others stay.
#pragma once

#include <string>

namespace ql::http {

// text split as HttpRequest::AddHeaders splits it (at CR LF); a line whose
// name (before its first colon, trimmed, any letter case) is Authorization,
// Cookie or Proxy-Authorization is left out, every other line kept as it was.
std::string WithoutCredentialLines(const std::string& text);

}  // namespace ql::http
