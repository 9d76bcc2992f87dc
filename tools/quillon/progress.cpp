#include "progress.h"

#include <cmath>
#include <cstdio>

#include "sizes.h"

namespace quillon_cli {
namespace {

constexpr int kBarCells = 24;
constexpr auto kBarInterval = std::chrono::milliseconds(100);
constexpr auto kLineInterval = std::chrono::seconds(1);

}  // namespace

Progress::Progress(ProgressDisplay display, std::int64_t total)
    : display_(display), total_(total), start_(Clock::now()), lastDrawn_(start_) {}

double Progress::Seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

std::string Progress::BarLine(std::int64_t done) const {
  double seconds = Seconds();
  double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  std::string line;
  if (total_ > 0) {
    int percent = static_cast<int>(done * 100 / total_);
    int filled = static_cast<int>(done * kBarCells / total_);
    char head[16];
    std::snprintf(head, sizeof head, "%3d%% [", percent);
    line = head + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(kBarCells - filled), '.') + "] " + HumanBytes(done) + " / " +
           HumanBytes(total_);
  } else {
    line = HumanBytes(done);
  }
  if (rate > 0) line += "  " + HumanRate(rate);
  if (total_ > 0 && rate > 0 && done < total_)
    line += "  " + HumanDuration(std::ceil(static_cast<double>(total_ - done) / rate)) + " left";
  return line;
}

std::string Progress::PlainLine(std::int64_t done) const {
  double seconds = Seconds();
  std::string line = "quillon: " + std::to_string(done) + " bytes";
  if (total_ > 0) line += " of " + std::to_string(total_) + " (" + std::to_string(done * 100 / total_) + "%)";
  if (seconds > 0) line += ", " + HumanRate(static_cast<double>(done) / seconds);
  return line;
}

void Progress::Draw(std::int64_t done) {
  if (display_ == ProgressDisplay::Bar) {
    std::string line = BarLine(done);
    std::size_t shown = line.size();
    if (line.size() < width_) line.append(width_ - line.size(), ' ');
    width_ = shown;
    std::fprintf(stderr, "\r%s", line.c_str());
  } else if (display_ == ProgressDisplay::Lines) {
    std::fprintf(stderr, "%s\n", PlainLine(done).c_str());
  }
  std::fflush(stderr);
  drawn_ = true;
  lastDrawn_ = Clock::now();
}

void Progress::Show(std::int64_t done) {
  if (display_ == ProgressDisplay::None) return;
  auto interval = display_ == ProgressDisplay::Bar ? Clock::duration(kBarInterval) : Clock::duration(kLineInterval);
  // The first bar appears at once, so a slow server still shows something.
  bool due = display_ == ProgressDisplay::Bar ? !drawn_ : false;
  if (due || Clock::now() - lastDrawn_ >= interval) Draw(done);
}

void Progress::Finish(std::int64_t done) {
  if (display_ == ProgressDisplay::Bar) {
    Draw(done);
    std::fprintf(stderr, "\n");
  } else if (display_ == ProgressDisplay::Lines) {
    double seconds = Seconds();
    char took[32];
    std::snprintf(took, sizeof took, "%.2fs", seconds);
    std::string line = "quillon: " + std::to_string(done) + " bytes in " + (seconds < 60 ? took : HumanDuration(seconds));
    if (seconds > 0) line += " (" + HumanRate(static_cast<double>(done) / seconds) + ")";
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

void Progress::Abandon() {
  if (display_ == ProgressDisplay::Bar && drawn_) std::fprintf(stderr, "\n");
}

}  // namespace quillon_cli
