// A job is one task done side by side by several variants (Quillon first);
// each variant is checked once, then sampled in rounds whose order rotates,
// so drift on a shared machine spreads evenly over the variants.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "counters.h"
#include "stats.h"

namespace bench {

enum class Unit { kMicroseconds, kMegabytesPerSecond };

struct Variant {
  std::string name;  // as shown in the results
  std::string key;   // as given to `profile --variant`
  // Untimed, before any sample: the bytes delivered equal the file. False
  // leaves the variant unmeasured, with the reason.
  std::function<bool(std::string* why)> check;
  // Untimed, before each round's samples of this variant; may be empty.
  std::function<bool()> prepare;
  // One timed operation: its seconds, or a negative value when it failed.
  // The variant times only the operation itself; untimed set-up and
  // verification around it are its own business.
  std::function<double(std::size_t index)> sample;
  // Untimed, after the check, may be empty: one operation with what it cost
  // in requests, connections and bytes.
  std::function<bool(Counters* counters, std::string* why)> count;
  // May be empty: what the client counted over all timed samples together
  // (requests, connections, body bytes, bytes delivered), read after the
  // last round. The variant keeps the sum itself, outside its clock.
  std::function<Counters()> tally;
  // May be empty: the bytes the last sample moved, for throughput samples
  // that may stop short of the whole file (then not the job's bytesPerSample).
  std::function<double()> lastBytes;
  // May be empty: a remark for the results, read after the last round.
  std::function<std::string()> remark;
};

struct Job {
  std::string key;    // as given to `profile --job`, and for the goals
  std::string title;  // as shown in the results
  Unit unit = Unit::kMicroseconds;
  double bytesPerSample = 0;  // for kMegabytesPerSecond
  int rounds = 1;
  int perRound = 1;
  // The ratio column: by default Quillon (the first variant) against each
  // row; set to show each row against the first instead.
  bool rowOverFirst = false;
  // For the redirect job: the body bytes of the redirect response itself,
  // which the variant through it may count beyond the direct one's.
  std::int64_t redirectBodyBytes = -1;
  std::vector<Variant> variants;
};

struct VariantResult {
  std::string name;
  Summary summary;  // in the job's unit
  bool ok = false;
  std::string note;
  bool counted = false;
  Counters counters;
  bool tallied = false;
  Counters tally;  // over all timed samples (summary.count of them)
};

struct JobResult {
  std::string key;
  std::string title;
  Unit unit = Unit::kMicroseconds;
  bool rowOverFirst = false;
  std::int64_t redirectBodyBytes = -1;
  std::vector<VariantResult> variants;
  std::string load;  // /proc/loadavg's one-minute figure when the job began
};

// Runs the job's rounds, stopping at the deadline between rounds.
JobResult RunJob(const Job& job, std::chrono::steady_clock::time_point deadline);

// The one-minute load average, as /proc/loadavg gives it, or "?".
std::string LoadAverage();

// Seconds spent in f, or -1 when f returned false.
template <typename F>
double Timed(F&& f) {
  auto start = std::chrono::steady_clock::now();
  bool ok = f();
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return ok ? elapsed.count() : -1;
}

}  // namespace bench
