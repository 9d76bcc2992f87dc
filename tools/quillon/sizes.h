// Byte counts, rates and durations as people read them.
#pragma once

#include <cstdint>
#include <string>

namespace quillon_cli {

std::string HumanBytes(std::int64_t bytes);    // "812 B", "3.2 MiB"
std::string HumanRate(double bytesPerSecond);  // "4.0 MiB/s"
std::string HumanDuration(double seconds);     // "7s", "2m05s", "1h02m"

}  // namespace quillon_cli
