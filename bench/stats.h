// Medians and ranges of repeated samples.
#pragma once

#include <cstddef>
#include <vector>

namespace bench {

struct Summary {
  double median = 0;
  double min = 0;
  double max = 0;
  std::size_t count = 0;
};

Summary Summarize(std::vector<double> values);

}  // namespace bench
