#include "api/thread_detail.h"

#include "platform/platform.h"

namespace ql::api {

void ClearThreadDetail() noexcept { platform::SetThreadText("", 0); }

void TakeThreadDetail(source::UrlSource& source) noexcept {
  try {
    const std::string detail = source.DetailFor(platform::GetThreadError());
    platform::SetThreadText(detail.data(), detail.size());
  } catch (...) {
    platform::SetThreadText("", 0);
  }
}

std::string ThreadDetail() {
  char text[platform::kThreadTextCapacity];
  platform::GetThreadText(text);
  return text;
}

}  // namespace ql::api
