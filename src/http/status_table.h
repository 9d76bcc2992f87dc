// HTTP status -> the library's error code for a response it does not accept.
#pragma once

namespace ql::http {

// 0 for 200 and 206, -101 ... -111 for the statuses the library names,
// -1 for every other status (0 and negative ones included).
int StatusToError(int status);

}  // namespace ql::http
