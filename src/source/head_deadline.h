// The one deadline of every response head, on both engines: once its first
// byte is in, the whole head must follow within one receive timeout, so a
// server that dribbles a head cannot hold the call however slowly it goes.
// Each wait after the first byte gets only what is left.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace ql::source {

class HeadDeadline {
 public:
  explicit HeadDeadline(std::int32_t limit) : limit_(limit), start_(platform::TickCount()) {}

  // The head's first byte came in now.
  void FirstByte() { start_ = platform::TickCount(); }
  // What is left of the limit for the next wait, 0 once it has passed.
  // Differences of the wrapping tick count, never comparisons of its values.
  std::int32_t Left() const {
    const std::uint32_t elapsed = platform::TickCount() - start_;
    return elapsed >= static_cast<std::uint32_t>(limit_) ? 0 : limit_ - static_cast<std::int32_t>(elapsed);
  }

 private:
  std::int32_t limit_;
  std::uint32_t start_;
};

}  // namespace ql::source
