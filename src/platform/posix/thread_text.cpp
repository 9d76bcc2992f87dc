// The per-thread text on POSIX: native thread-local storage, which the
// shared library (never unmapped, see its link options) keeps for good.
#include <cstring>

#include "platform/platform.h"

namespace ql::platform {
namespace {

thread_local char text[kThreadTextCapacity];

}  // namespace

void SetThreadText(const char* value, std::size_t length) {
  if (length >= kThreadTextCapacity) length = kThreadTextCapacity - 1;
  std::memcpy(text, value, length);
  text[length] = 0;
}

void GetThreadText(char* out) { std::memcpy(out, text, kThreadTextCapacity); }

void ReleaseThreadTexts() {}
void ReleaseThisThreadText() {}

}  // namespace ql::platform
