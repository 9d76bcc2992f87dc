// HTTP dates in the IMF-fixdate form every current server sends
// ("Sun, 06 Nov 1994 08:49:37 GMT").
#pragma once

#include <cstdint>
#include <string>

namespace ql::http {

// The date as Unix time; false for any other form.
bool ParseHttpDate(const std::string& text, std::int64_t& seconds);

}  // namespace ql::http
