/*
 * Sorts its own copy of the samples to find median, minimum and maximum; no samples give a Summary
 * of zeros.
 */
#include "stats.h"

#include <algorithm>

namespace bench {

Summary Summarize(std::vector<double> values) {
  Summary s;
  s.count = values.size();
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  std::size_t mid = values.size() / 2;
  // An even count averages the middle two: 1, 2, 4, 9 give 3.
  s.median = values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
  s.min = values.front();
  s.max = values.back();
  return s;
}

}  // namespace bench
