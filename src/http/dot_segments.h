// Paths with their "." and ".." segments taken out, so that a server sees
// the resource a URL names and no path can climb above the root.
#pragma once

#include <string>

namespace ql::http {

// "/a/b/../c/./d" -> "/a/c/d"; ".." at the root stays at the root. Encoded
// dots ("%2E") are other bytes and stay.
std::string RemoveDotSegments(const std::string& path);

}  // namespace ql::http
