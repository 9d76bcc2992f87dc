/*
 * Checks each variant of a job once, then samples the variants in rounds and condenses their
 * figures into a JobResult. A variant that fails its check, a preparation or a sample is marked
 * not ok and skipped from then on, while the others carry on. Converted values collect in a table
 * indexed like job.variants, and are summarized after the last round.
 */
#include <cstdio>

#include "job.h"

namespace bench {
namespace {

double Convert(const Job& job, const Variant& variant, double seconds) {
  if (job.unit == Unit::kMicroseconds) return seconds * 1e6;
  // Megabytes are decimal: 1,000,000 bytes in 0.01 s give 100. Where lastBytes is set, it replaces
  // the job's fixed size and is asked right after each sample.
  double bytes = variant.lastBytes ? variant.lastBytes() : job.bytesPerSample;
  return seconds > 0 ? bytes / seconds / 1e6 : 0;
}

}  // namespace

std::string LoadAverage() {
  std::FILE* f = std::fopen("/proc/loadavg", "r");
  if (f == nullptr) return "?";
  char text[32] = {};
  int ok = std::fscanf(f, "%31s", text);
  std::fclose(f);
  return ok == 1 ? text : "?";
}

JobResult RunJob(const Job& job, std::chrono::steady_clock::time_point deadline) {
  const std::size_t n = job.variants.size();
  JobResult result{job.key, job.title, job.unit, job.rowOverFirst, job.redirectBodyBytes, {}, LoadAverage()};
  std::vector<std::vector<double>> values(n);
  result.variants.resize(n);
  for (std::size_t v = 0; v < n; ++v) {
    VariantResult& r = result.variants[v];
    r.name = job.variants[v].name;
    std::string why;
    r.ok = job.variants[v].check(&why);
    if (!r.ok) {
      r.note = "check failed: " + why;
    } else if (job.variants[v].count) {
      r.counted = job.variants[v].count(&r.counters, &why);
      if (!r.counted) r.note = "counting failed: " + why;
    }
  }
  std::fprintf(stderr, "  %s:", job.title.c_str());
  int round = 0;
  for (; round < job.rounds; ++round) {
    // Tested between rounds, so a round once begun gives every working variant its turn.
    if (std::chrono::steady_clock::now() > deadline) break;
    for (std::size_t k = 0; k < n; ++k) {
      // Each round starts one variant later, to spread the effects of order: with four, round 0
      // runs 0 1 2 3 and round 1 runs 1 2 3 0.
      std::size_t v = (static_cast<std::size_t>(round) + k) % n;
      const Variant& variant = job.variants[v];
      VariantResult& r = result.variants[v];
      if (!r.ok) continue;
      if (variant.prepare && !variant.prepare()) {
        r.ok = false;
        r.note = "preparation failed in round " + std::to_string(round + 1);
        continue;
      }
      for (int j = 0; j < job.perRound; ++j) {
        // The index runs on across rounds: with perRound 10, round 2 and j 3 give 23.
        std::size_t index = static_cast<std::size_t>(round) * job.perRound + j;
        double seconds = variant.sample(index);
        if (seconds < 0) {
          r.ok = false;
          r.note = "sample " + std::to_string(index + 1) + " failed";
          break;
        }
        values[v].push_back(Convert(job, variant, seconds));
      }
    }
    std::fprintf(stderr, " %d", round + 1);
  }
  std::fprintf(stderr, "\n");
  for (std::size_t v = 0; v < n; ++v) {
    VariantResult& r = result.variants[v];
    r.summary = Summarize(values[v]);
    if (job.variants[v].tally && r.summary.count > 0) {
      r.tallied = true;
      r.tally = job.variants[v].tally();
    }
    if (job.variants[v].remark) {
      std::string remark = job.variants[v].remark();
      if (!remark.empty()) r.note += (r.note.empty() ? "" : "; ") + remark;
    }
    // A failure or remark already noted takes precedence over the time limit.
    if (round < job.rounds && r.note.empty())
      r.note = "time limit: " + std::to_string(round) + " of " + std::to_string(job.rounds) + " rounds";
  }
  return result;
}

}  // namespace bench
