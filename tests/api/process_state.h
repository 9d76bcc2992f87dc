// What the process holds, as the system shows it: open descriptors and
// resident memory, read from /proc/self on Linux. -1 where they cannot be
// seen (the Windows build under wine), so the checks that need them skip.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace ql::test {

inline int OpenDescriptors() {
#if defined(_WIN32)
  return -1;
#else
  std::error_code error;
  int count = 0;
  for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end; it.increment(error)) {
    ++count;
  }
  return error ? -1 : count;
#endif
}

inline long ResidentKilobytes() {
#if defined(_WIN32)
  return -1;
#else
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word) {
    if (word == "VmRSS:") {
      long kilobytes = -1;
      status >> kilobytes;
      return kilobytes;
    }
  }
  return -1;
#endif
}

// Memory kept back by a sanitizer (ASan's quarantine, TSan's shadow) makes
// resident size say nothing about the library's own use.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kResidentSizeMeaningful = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kResidentSizeMeaningful = false;
#else
constexpr bool kResidentSizeMeaningful = true;
#endif
#else
constexpr bool kResidentSizeMeaningful = true;
#endif

}  // namespace ql::test
