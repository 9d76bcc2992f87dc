// The download's progress on standard error: a line redrawn in place on a
// terminal, a plain line now and then in a log, or nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace quillon_cli {

enum class ProgressDisplay { Bar, Lines, None };

class Progress {
 public:
  // total < 0: the length is unknown, so no percentage and no time left.
  Progress(ProgressDisplay display, std::int64_t total);

  // Called as bytes arrive; redraws at most a few times a second.
  void Show(std::int64_t done);
  // The download completed with done bytes: the last redraw, and the line ended.
  void Finish(std::int64_t done);
  // The download failed: ends a half-drawn line so the error starts afresh.
  void Abandon();

 private:
  using Clock = std::chrono::steady_clock;
  double Seconds() const;
  std::string BarLine(std::int64_t done) const;
  std::string PlainLine(std::int64_t done) const;
  void Draw(std::int64_t done);

  ProgressDisplay display_;
  std::int64_t total_;
  Clock::time_point start_;
  Clock::time_point lastDrawn_;
  bool drawn_ = false;
  std::size_t width_ = 0;  // of the line on screen, so a shorter one covers it
};

}  // namespace quillon_cli
