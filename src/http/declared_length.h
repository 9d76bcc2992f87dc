// The length an answer declares for its body, as a source may trust it to
// end the resource and to frame the body on a kept connection.
#pragma once

#include <cstdint>

#include "http/http_response.h"

namespace ql::http {

// True when the head declares a length: it has a Content-Length field, every
// one of its Content-Length fields is a plain length (digits and blanks
// around them, no sign, at most 2^63 - 1), and they all give the same
// number. Two that disagree leave the length and the body's end unknown,
// whichever is right. out is written only when true.
bool DeclaredLength(const HttpResponse& response, std::int64_t& out);

}  // namespace ql::http
