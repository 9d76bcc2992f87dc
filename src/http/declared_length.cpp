/*
 * Reduces all Content-Length fields of a response to one number, comparing each with the one
 * before it, which is enough to prove them all equal.
 */
#include "http/declared_length.h"

#include "http/decimal.h"

namespace ql::http {

bool DeclaredLength(const HttpResponse& response, std::int64_t& out) {
  const auto& fields = response.ContentLengthFields();
  if (fields.empty()) return false;
  std::int64_t length = 0;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::int64_t value = 0;
    if (!ReadLength(fields[i], value)) return false;
    if (i > 0 && value != length) return false;
    length = value;
  }
  out = length;
  return true;
}

}  // namespace ql::http
