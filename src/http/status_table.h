// HTTP status -> the library's error code for a response it does not accept.
#pragma once

namespace ql::http {

// 0 for 200 and 206, -101 ... -111 for the statuses the library names,
// -1 for every other status (0 and negative ones included).
int StatusToError(int status);

// The code of an answer refused for its status: StatusToError's, and -1 for
// a 200 or 206 where the request could not take one (a HEAD answered 206).
int RefusedStatusCode(int status);

}  // namespace ql::http
