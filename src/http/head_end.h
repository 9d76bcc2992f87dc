// Where a response head ends in the bytes received so far. Only CR LF CR LF
// ends a head: a bare LF LF is a line break inside it, not its end.
#pragma once

namespace ql::http {

struct HeadEnd {
  // False: the blank line has not arrived yet, keep reading.
  bool found = false;
  // When found: the head's length, its blank line included, so that exactly
  // these bytes are taken and the body stays where it is.
  int length = 0;
};

// Looks for the first blank line in data[0, size). The first `searched`
// bytes were looked at before and held no end, so the search resumes three
// bytes before them: a blank line split across two receives is still found.
HeadEnd FindHeadEnd(const char* data, int size, int searched = 0);

}  // namespace ql::http
