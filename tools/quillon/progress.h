// The download's progress on standard error: a line redrawn in place on a
// terminal, a plain line now and then in a log, or nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "options.h"

namespace quillon_cli {

enum class ProgressDisplay { Bar, Lines, None };

// The display the options ask for: automatic means a bar on a terminal.
ProgressDisplay DisplayFor(const Options& options);

class Progress {
 public:
  // total < 0: the length is unknown, so no percentage and no time left.
  // The bar is drawn to fit columns, the width of the terminal.
  Progress(ProgressDisplay display, std::int64_t total, int columns = 80);

  // The length, once the transfer learns it.
  void SetTotal(std::int64_t total) { total_ = total; }

  // Called as bytes arrive; redraws at most a few times a second.
  void Show(std::int64_t done);
  // The download completed with done bytes: the last redraw, and the line ended.
  void Finish(std::int64_t done);
  // The download failed: ends a half-drawn line so the error starts afresh.
  void Abandon();

  // The bar's line for done bytes after seconds, at most columns - 1 wide so
  // the terminal never wraps it.
  std::string BarLine(std::int64_t done, double seconds) const;

  // The time since the start, as "0.42s" or "2m05s", for the last lines.
  std::string ElapsedText() const;

 private:
  using Clock = std::chrono::steady_clock;
  double Seconds() const;
  std::string PlainLine(std::int64_t done) const;
  void Draw(std::int64_t done);

  ProgressDisplay display_;
  std::int64_t total_;
  int columns_;
  Clock::time_point start_;
  Clock::time_point lastDrawn_;
  bool drawn_ = false;
  std::size_t width_ = 0;  // of the line on screen, so a shorter one covers it
};

}  // namespace quillon_cli
