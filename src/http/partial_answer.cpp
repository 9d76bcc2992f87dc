/*
 * Compares a Content-Range value with the bytes a request expected. Both checks accept an empty
 * value, reject one that does not parse and share one rule for the total.
 */
#include "http/partial_answer.h"

#include "http/content_range.h"

namespace ql::http {
namespace {

bool TotalAgrees(const ContentRange& range, std::int64_t knownLength) {
  // Totals clash just when both are known: 100 against 200 fails, 100 against -1 passes.
  return range.total == ContentRange::kTotalUnknown || knownLength < 0 || range.total == knownLength;
}

}  // namespace

bool PartialAnswerIs(const std::string& contentRange, std::int64_t first, std::int64_t last, std::int64_t knownLength) {
  if (contentRange.empty()) return true;
  ContentRange range;
  return ParseContentRange(contentRange, range) && TotalAgrees(range, knownLength) && range.first == first &&
         range.last == last;
}

bool PartialAnswerCoversByteZero(const std::string& contentRange, std::int64_t knownLength) {
  if (contentRange.empty()) return true;
  ContentRange range;
  return ParseContentRange(contentRange, range) && range.first == 0 && TotalAgrees(range, knownLength);
}

}  // namespace ql::http
