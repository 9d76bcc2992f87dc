// The Retry-After header: delta-seconds, or an HTTP date (the IMF-fixdate
// form every current server sends, "Sun, 06 Nov 1994 08:49:37 GMT").
#pragma once

#include <cstdint>
#include <string>

namespace ql::http {

// The wait it asks for in milliseconds from nowSeconds (Unix time), 0 for a
// date already past; false when the value is neither form.
bool ParseRetryAfter(const std::string& value, std::int64_t nowSeconds, std::int64_t& milliseconds);

}  // namespace ql::http
