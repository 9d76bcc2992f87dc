#include "progress.h"

#include <cmath>
#include <cstdio>

#include "console.h"
#include "sizes.h"

namespace quillon_cli {
namespace {

constexpr auto kBarInterval = std::chrono::milliseconds(100);
constexpr auto kLineInterval = std::chrono::seconds(1);
// Below this many cells the bar says too little to be worth its room.
constexpr int kFewestCells = 10;
// The widest rate ("  1023.9 KiB/s") and time left ("  99h59m left") drawn.
constexpr std::size_t kRateSlot = 14;
constexpr std::size_t kLeftSlot = 13;
constexpr std::size_t kCountSlot = 10;

}  // namespace

ProgressDisplay DisplayFor(const Options& options) {
  switch (options.progress) {
    case ProgressStyle::Bar: return ProgressDisplay::Bar;
    case ProgressStyle::None: return ProgressDisplay::None;
    default: return console::IsTerminal(stderr) ? ProgressDisplay::Bar : ProgressDisplay::Lines;
  }
}

Progress::Progress(ProgressDisplay display, std::int64_t total, int columns)
    : display_(display), total_(total), columns_(columns), start_(Clock::now()), lastDrawn_(start_) {}

double Progress::Seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

std::string Progress::BarLine(std::int64_t done, double seconds) const {
  const std::size_t room = columns_ > 1 ? static_cast<std::size_t>(columns_ - 1) : 0;
  double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  std::string rateText = rate > 0 ? "  " + HumanRate(rate) : "";
  std::string left;
  if (total_ > 0 && rate > 0 && done < total_)
    left = "  " + HumanDuration(std::ceil(static_cast<double>(total_ - done) / rate)) + " left";

  std::string line;
  if (total_ > 0) {
    std::int64_t shown = done < total_ ? done : total_;
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(shown * 100 / total_));
    // The count done takes the slot of its widest form ("1023.9 KiB"), so
    // the bar keeps its length as the count grows.
    std::string doneText = HumanBytes(done);
    if (doneText.size() < kCountSlot) doneText.insert(0, kCountSlot - doneText.size(), ' ');
    std::string counts = " " + doneText + " / " + HumanBytes(total_);
    // The bar takes what the numbers leave, with room kept for the rate and
    // the time left at their widest, so it keeps its length as they change;
    // the time left, then the rate, give way first when the terminal is narrow.
    auto cellsFor = [&](std::size_t tail) {
      return static_cast<long>(room) - static_cast<long>(std::string(percent).size() + 3 + counts.size() + tail);
    };
    std::string tail = rateText + left;
    std::size_t slot = kRateSlot + kLeftSlot;
    if (cellsFor(slot) < kFewestCells) tail = rateText, slot = kRateSlot;
    if (cellsFor(slot) < kFewestCells) tail.clear(), slot = 0;
    long cells = cellsFor(slot);
    if (tail.size() < slot) tail.append(slot - tail.size(), ' ');
    if (cells >= kFewestCells) {
      long filled = static_cast<long>(shown * cells / total_);
      line = std::string(percent) + " [" + std::string(static_cast<std::size_t>(filled), '#') +
             std::string(static_cast<std::size_t>(cells - filled), '.') + "]" + counts + tail;
    } else {
      line = std::string(percent) + counts;
    }
  } else {
    // Without a length the count and the rate keep their slots too, so the
    // line does not shift as they grow.
    std::string count = HumanBytes(done);
    if (count.size() < 10) count.insert(0, 10 - count.size(), ' ');
    if (rateText.size() < kRateSlot) rateText.append(kRateSlot - rateText.size(), ' ');
    line = count + rateText;
  }
  if (line.size() > room) line.resize(room);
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
    std::string line = BarLine(done, Seconds());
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

std::string Progress::ElapsedText() const {
  double seconds = Seconds();
  char took[32];
  std::snprintf(took, sizeof took, "%.2fs", seconds);
  return seconds < 60 ? took : HumanDuration(seconds);
}

void Progress::Show(std::int64_t done) {
  if (display_ == ProgressDisplay::None) return;
  // Nothing is known yet: "0 B" would say less than the bar that follows
  // once the length or a first byte is in.
  if (done == 0 && total_ < 0) return;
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
    std::string line = "quillon: " + std::to_string(done) + " bytes in " + ElapsedText();
    if (seconds > 0) line += " (" + HumanRate(static_cast<double>(done) / seconds) + ")";
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

void Progress::Abandon() {
  if (display_ == ProgressDisplay::Bar && drawn_) std::fprintf(stderr, "\n");
}

}  // namespace quillon_cli
