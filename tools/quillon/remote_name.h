// -O: the file name a URL gives, as curl and wget take it.
#pragma once

#include <string>

namespace quillon_cli {

// The last segment of the URL's path, percent-decoded, into *name. Returns
// what is wrong when that is empty or would not name a plain file in the
// current folder (a separator, "..", a control character, a device name).
std::string RemoteName(const std::string& url, std::string* name);

}  // namespace quillon_cli
