/*
 * Captures the validators an answer shows and compares them with those of the opened resource.
 * Both SameVersion and IfRangeValidator put a strong tag first and turn to the date just when
 * there is none.
 */
#include "http/resource_version.h"

#include "http/http_date.h"

namespace ql::http {
namespace {

// A date is strong when the server's own clock had moved on a minute past it.
constexpr std::int64_t kStrongDateMargin = 60;

}  // namespace

bool IsStrongTag(const std::string& tag) { return !tag.empty() && tag.compare(0, 2, "W/") != 0; }

ResourceVersion VersionShown(const HttpResponse& response, std::int64_t length) {
  return ResourceVersion{response.GetHeader("ETag"), response.GetHeader("Last-Modified"), length};
}

bool SameVersion(const ResourceVersion& opened, const ResourceVersion& answer) {
  // A matching strong tag makes the dates irrelevant, but the lengths are still compared below.
  if (IsStrongTag(opened.tag)) {
    if (answer.tag != opened.tag) return false;
  } else if (!opened.lastModified.empty() && answer.lastModified != opened.lastModified) {
    return false;
  }
  return opened.length < 0 || answer.length < 0 || opened.length == answer.length;
}

std::string IfRangeValidator(const HttpResponse& answer) {
  const std::string tag = answer.GetHeader("ETag");
  if (IsStrongTag(tag)) return tag;
  const std::string lastModified = answer.GetHeader("Last-Modified");
  std::int64_t modified = 0, date = 0;
  // Both dates must parse before they are subtracted. A difference of 59 seconds gives no
  // validator, 60 does.
  if (ParseHttpDate(lastModified, modified) && ParseHttpDate(answer.GetHeader("Date"), date) &&
      date - modified >= kStrongDateMargin)
    return lastModified;
  return std::string();
}

}  // namespace ql::http
