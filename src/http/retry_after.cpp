#include "http/retry_after.h"

#include "http/http_date.h"
#include "http/text.h"

namespace ql::http {

bool ParseRetryAfter(const std::string& value, std::int64_t nowSeconds, std::int64_t& milliseconds) {
  std::string text = value;
  Trim(text);
  if (text.empty()) return false;
  if (text[0] >= '0' && text[0] <= '9') {
    std::int64_t seconds = 0;
    for (char c : text) {
      if (c < '0' || c > '9') return false;
      // Anything beyond a year is as good as forever; no overflow either way.
      if (seconds < 400000000) seconds = seconds * 10 + (c - '0');
    }
    milliseconds = seconds * 1000;
    return true;
  }
  std::int64_t at = 0;
  if (!ParseHttpDate(text, at)) return false;
  milliseconds = at > nowSeconds ? (at - nowSeconds) * 1000 : 0;
  return true;
}

}  // namespace ql::http
