// Where a redirect leads: a Location value resolved against the URL that was
// asked for, as references are resolved in URLs generally.
#pragma once

#include <string>

#include "http/web_url.h"

namespace ql::http {

// True when location (an absolute "http(s)://" URL, "//host/...", "/path",
// a relative path or "?query") resolves to an http or https URL; resolved is
// written only then. Any other scheme is refused. The location's fragment is
// dropped and its path and query are percent-encoded as in ParseWebUrl. The
// current user info is carried over only when the origin stays the same, so
// credentials never reach another host; a location with user info of its
// own uses that.
// A location that HasBackslashAuthority is refused.
bool ResolveLocation(const WebUrl& current, const std::string& location, WebUrl& resolved);

// True when location has a backslash where another reader would find the
// authority: inside the authority after "//", or among the two slashes
// that open one ("\\\\host", "/\\host", "http:\\\\host"), which a browser
// reads as "//". Such a location names one host to one reader and another
// to the next.
bool HasBackslashAuthority(const std::string& location);

}  // namespace ql::http
