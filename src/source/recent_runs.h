// How far a reader went on in order after each of its last jumps: a reader
// that reads a few blocks in order at each place it jumps to (tiles, index
// pages) shows it, and the next jump can ask for such a run at once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ql::source {

class RecentRuns {
 public:
  void Note(std::int64_t length) {
    lengths_[next_] = length;
    next_ = (next_ + 1) % kKept;
    if (count_ < kKept) ++count_;
  }
  // The longest of the runs kept, 0 before the first ended.
  std::int64_t Longest() const {
    std::int64_t longest = 0;
    for (std::size_t i = 0; i < count_; ++i)
      if (lengths_[i] > longest) longest = lengths_[i];
    return longest;
  }

 private:
  static constexpr std::size_t kKept = 8;
  std::int64_t lengths_[kKept] = {};
  std::size_t next_ = 0;
  std::size_t count_ = 0;
};

}  // namespace ql::source
