#pragma once

#include "platform/platform.h"
#include "source/url_source.h"

namespace ql::api {

// Frees a source the host never got or no longer needs, keeping the thread's
// value: on Windows the system calls that freeing runs may reset it, and it
// holds the code the host is about to read.
inline void DiscardSource(source::UrlSource* source) {
  const int code = platform::GetThreadError();
  delete source;
  platform::SetThreadError(code);
}

}  // namespace ql::api
