#include "api/thread_detail.h"

#include <cstring>

#include "platform/platform.h"
#include "source/source_info.h"

namespace ql::api {
namespace {

// A plain array, not a std::string: nothing has to be destroyed when a
// thread of the host ends, which a library loaded and unloaded at run time
// cannot rely on being asked to do.
thread_local char detail[source::kDetailCapacity];

// The runtime's look-up of a thread-local variable may reset the thread's
// last-error value (Windows' TlsGetValue does), which the callers have set
// for the host already.
class KeepThreadError {
 public:
  KeepThreadError() : saved_(platform::GetThreadError()) {}
  ~KeepThreadError() { platform::SetThreadError(saved_); }
  KeepThreadError(const KeepThreadError&) = delete;
  KeepThreadError& operator=(const KeepThreadError&) = delete;

 private:
  int saved_;
};

void Store(const std::string& text) {
  const std::size_t length = text.size() < sizeof detail ? text.size() : sizeof detail - 1;
  std::memcpy(detail, text.data(), length);
  detail[length] = 0;
}

}  // namespace

void ClearThreadDetail() noexcept {
  KeepThreadError keep;
  detail[0] = 0;
}

void TakeThreadDetail(source::UrlSource& source) noexcept {
  KeepThreadError keep;
  try {
    Store(source.DetailFor(platform::GetThreadError()));
  } catch (...) {
    detail[0] = 0;
  }
}

std::string ThreadDetail() {
  KeepThreadError keep;
  return detail;
}

}  // namespace ql::api
