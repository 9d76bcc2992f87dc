// What tells one version of a resource from another, as each answer shows it:
// its entity tag, its Last-Modified date and the whole resource's length.
// An answer after the first is only ever spliced into what the host already
// has when it shows the version the source opened.
#pragma once

#include <cstdint>
#include <string>

#include "http/http_response.h"

namespace ql::http {

struct ResourceVersion {
  std::string tag;           // ETag as received (strong or weak), or empty
  std::string lastModified;  // as received, or empty
  std::int64_t length = -1;  // the whole resource's length, -1 where the answer does not say
};

// A strong tag names the bytes; a weak one ("W/...") only the meaning.
bool IsStrongTag(const std::string& tag);

// The version an answer shows, given the whole length it declares (a 206's
// total, a 200's Content-Length; -1 for none).
ResourceVersion VersionShown(const HttpResponse& response, std::int64_t length);

// Judged by the strongest fact the opened version has: a strong tag must come
// back unchanged (another tag, a weak one or none is another version); else
// the date must be the same; and a length both know must agree.
bool SameVersion(const ResourceVersion& opened, const ResourceVersion& answer);

// What a ranged request may send as If-Range for the version the answer
// shows: its strong tag, else its Last-Modified where that is a strong
// validator (at least 60 s before the answer's Date: a file may change twice
// within the second its date names), else nothing.
std::string IfRangeValidator(const HttpResponse& answer);

}  // namespace ql::http
