// The table of the goals for persistent connections, read-ahead, downloads
// and TLS: one row per goal with both clients' figures, the ratio, met or
// not, what each client counted over the job, and the load when it ran.
#include <cstdio>

#include "report.h"

namespace bench {
namespace {

// The format must take exactly one double and may carry the unit, so "%.0f MB/s" with 118.4 gives
// "118 MB/s". snprintf cuts anything past 63 bytes instead of running over the buffer.
std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The pointer leads into the caller's vector, so it holds only while that vector is left
// unchanged. Null means the job has no result, as when it was left out of the selection; with
// duplicate keys the first wins.
const JobResult* Find(const std::vector<JobResult>& jobs, const std::string& key) {
  for (const JobResult& j : jobs)
    if (j.key == key) return &j;
  return nullptr;
}

// Guards every read of a median below: it rules out an absent job, an index past the job's
// variants, and a variant without a single sample.
bool Measured(const JobResult* job, std::size_t v) {
  return job != nullptr && v < job->variants.size() && job->variants[v].summary.count > 0;
}

// Call only after Measured has accepted the same job and index, because nothing is checked here.
std::string Shown(const JobResult& job, std::size_t v) {
  double m = job.variants[v].summary.median;
  if (job.unit == Unit::kMegabytesPerSecond) return Format("%.0f MB/s", m);
  // Short times keep one decimal: 42.37 becomes "42.4 µs", while 137.6 becomes "138 µs".
  return Format(m < 100 ? "%.1f µs" : "%.0f µs", m);
}

std::string Bytes(std::int64_t n) {
  // From 10 MiB (10485760 bytes) up the figure is rounded to MiB; below that the exact byte count
  // stays visible, so small protocol differences can still be compared.
  if (n >= (std::int64_t{10} << 20)) return Format("%.1f MiB", static_cast<double>(n) / (1 << 20));
  return std::to_string(n);
}

// What a variant's client counted over the job's timed samples; where it
// cannot say (a download leaves no handle), what nginx counted for one.
std::string Counts(const JobResult* job, std::size_t v) {
  // Must come first, since the reference below needs both a job and a valid index.
  if (job == nullptr || v >= job->variants.size()) return "—";
  const VariantResult& r = job->variants[v];
  // A negative request count stands for unknown and falls through to the nginx counters; zero is a
  // real count and is printed.
  if (r.tallied && r.tally.requests >= 0)
    return std::to_string(r.tally.requests) + " / " + std::to_string(r.tally.connections) + " / " +
           Bytes(r.tally.bytes) + " (" + std::to_string(r.summary.count) +
           (r.summary.count == 1 ? " sample)" : " samples)");
  // The nginx figures cover one operation and bring no body bytes, hence the dash in third place
  // and the remark that keeps them from being read as totals for the job.
  if (r.counted && r.counters.serverRequests >= 0)
    return std::to_string(r.counters.serverRequests) + " / " + std::to_string(r.counters.serverConnections) +
           " / — (one operation, counted by nginx)";
  return "—";
}

// Why a variant has no figure: a note that says so, or that it did not run.
std::string Missing(const JobResult* job, std::size_t v) {
  // Settles the null case before the note is read.
  if (job == nullptr) return "not run";
  const std::string& note = job->variants[v].note;
  // Matches the phrase anywhere in the note, so the wording is a contract with the code that
  // writes notes. Any other note is quoted in brackets instead.
  if (note.find("not measurable yet") != std::string::npos) return "not measurable yet";
  return note.empty() ? "not measured" : "not measured (" + note + ")";
}

// Cells start as dashes so that a builder can return early and fill in only what it knows. The
// goal and met cells have no default: Ratio, Share and Memory must set both on every path.
struct Row {
  std::string job, quillon = "—", reference = "—", ratio = "—", goal, met, quillonCounts = "—", referenceCounts = "—",
                   load = "—";
};

std::string Met(bool met) { return met ? "met" : "**not met**"; }

// Quillon's median (variant q) over the reference's (variant ref): a time
// ratio for µs, a throughput ratio for MB/s; met when on the goal's side.
Row Ratio(const std::vector<JobResult>& jobs, const std::string& key, std::size_t q, std::size_t ref, std::string text,
          std::string goal, double limit, bool atMost, std::string referenceName = "", bool judged = true) {
  Row row;
  row.job = std::move(text);
  row.goal = std::move(goal);
  const JobResult* job = Find(jobs, key);
  // Counts copes with a null job, so these two cells are filled before it is known whether there
  // are medians to compare.
  row.quillonCounts = Counts(job, q);
  row.referenceCounts = Counts(job, ref);
  if (job != nullptr) row.load = job->load;
  // Each side is shown on its own merits: a row can carry one client's figure while the other is
  // missing, and then the ratio stays a dash.
  if (Measured(job, q)) row.quillon = Shown(*job, q);
  if (Measured(job, ref)) row.reference = Shown(*job, ref) + referenceName;
  // When both sides lack a figure, only the reason for variant q is given.
  if (!Measured(job, q)) {
    row.met = Missing(job, q);
  } else if (!Measured(job, ref)) {
    row.met = Missing(job, ref);
  } else {
    // Both variants passed Measured, so the pointer and both indices are valid here. Medians of 45
    // µs and 50 µs give 0.90, which meets a limit of 1.00 with atMost set; 950 MB/s over 1000 MB/s
    // gives 0.95, which meets 0.9 with atMost false.
    double value = job->variants[q].summary.median / job->variants[ref].summary.median;
    row.ratio = Format("%.2f", value);
    // The verdict uses the unrounded value, so a time ratio of 1.004 is printed as 1.00 and still
    // misses a limit of 1.00.
    row.met = judged ? Met(atMost ? value <= limit : value >= limit) : "for information";
  }
  return row;
}

// A count of Quillon's own over the job: requests per block delivered, or
// bytes fetched per byte delivered.
Row Share(const std::vector<JobResult>& jobs, const std::string& key, std::size_t v, std::string text, std::string goal,
          double limit, bool perBlock, bool judged) {
  Row row;
  row.job = std::move(text);
  row.goal = std::move(goal);
  const JobResult* job = Find(jobs, key);
  row.quillonCounts = Counts(job, v);
  if (job != nullptr) row.load = job->load;
  // Timings alone are not enough here: the row also needs the client's tally, and a positive
  // delivered count because it becomes the divisor. Measured stands first as it protects the
  // accesses after it.
  if (!Measured(job, v) || !job->variants[v].tallied || job->variants[v].tally.delivered <= 0) {
    row.met = Missing(job, v);
    return row;
  }
  const Counters& c = job->variants[v].tally;
  // Blocks are 4096 bytes and are divided as doubles: 16 requests for 6553600 delivered bytes are
  // 16 / 1600 = 0.01, shown as "1.00 %" and just within a limit of 0.01. In the other mode 3 MiB
  // fetched for 2 MiB delivered gives 1.50.
  double value = perBlock ? static_cast<double>(c.requests) / (static_cast<double>(c.delivered) / 4096)
                          : static_cast<double>(c.bytes) / static_cast<double>(c.delivered);
  if (perBlock) {
    // The block count in the text is an integer division and drops a partial last block, unlike
    // the value itself.
    row.quillon = Format("%.2f %%", value * 100) + " (" + std::to_string(c.requests) + " requests, " +
                  std::to_string(c.delivered / 4096) + " blocks)";
    row.ratio = Format("%.4f", value);
  } else {
    row.quillon = Format("%.2f", value) + " (" + Bytes(c.bytes) + " fetched, " + Bytes(c.delivered) + " delivered)";
    row.ratio = Format("%.2f", value);
  }
  // Both kinds of share are costs, so the limit is always an upper one.
  row.met = judged ? Met(value <= limit) : "for information";
  return row;
}

Row Memory(const std::vector<RssResult>& rss) {
  Row row;
  row.job = "peak RSS of QL_DownloadFileEx of the large file, over the idle process (child process, VmHWM)";
  row.goal = "≤ 2048 KiB growth";
  const RssResult* q = nullptr;
  const RssResult* curl = nullptr;
  for (const RssResult& r : rss) {
    if (r.name == "QL_DownloadFileEx") q = &r;
    // rfind with position 0 is a prefix test, so text may follow "libcurl" in the name. If several
    // results match, the last one is kept.
    if (r.name.rfind("libcurl", 0) == 0) curl = &r;
  }
  // The reference is informative only; without it the cell stays a dash and the verdict is
  // unaffected.
  if (curl != nullptr && curl->growthKiB.count > 0)
    row.reference = Format("%.0f KiB", curl->growthKiB.max) + " (largest growth)";
  if (q == nullptr || q->growthKiB.count == 0) {
    // Tests for null before the note is read, as both cases share this branch.
    row.met = q == nullptr ? "not run" : "not measured (" + q->note + ")";
    return row;
  }
  row.quillon = Format("%.0f KiB", q->growthKiB.max) + " (largest growth of " + std::to_string(q->growthKiB.count) +
                ", idle " + Format("%.0f KiB", q->idleKiB.median) + ")";
  row.ratio = "—";
  // Judges the largest growth seen, not the median, so a single sample above 2048 KiB misses the
  // goal.
  row.met = Met(q->growthKiB.max <= 2048);
  return row;
}

}  // namespace

// Rows appear in the order they are pushed. The numbers after a key are positions in that job's
// variants, so reordering the variants where a job is built silently changes what a row compares.
std::string KeptAliveReport(const std::vector<JobResult>& jobs, const std::vector<RssResult>& rss) {
  std::vector<Row> rows;
  rows.push_back(Ratio(jobs, "ka-random4k", 0, 1, "1. 4 KiB at random offsets, one QL_OpenEx source (toEnd = 0)",
                       "≤ 1.00 × libcurl kept alive, time", 1.0, true));
  // A bound row reuses the job and its libcurl variant but puts plain sockets in Quillon's column;
  // the final false withholds a verdict.
  rows.push_back(Ratio(jobs, "ka-random4k", 2, 1,
                       "1. (bound) plain sockets, one HTTP/1.1 connection, in Quillon's column",
                       "≤ 1.00 × libcurl (for information)", 1.0, true, "", false));
  rows.push_back(Share(jobs, "inorder4k", 0, "2. 4 KiB blocks in order (toEnd = 0): requests per block",
                       "≤ 1 % of blocks", 0.01, true, true));
  // Here the reference is another Quillon variant, so its name is appended to the figure to
  // override the column heading. The next row sets the same variant 0 against libcurl.
  rows.push_back(Ratio(jobs, "inorder4k", 0, 1, "2. 4 KiB blocks in order (toEnd = 0), throughput",
                       "≥ 0.90 × Quillon's one streaming read", 0.9, false, " (Quillon, toEnd = 1, 1 MiB blocks)"));
  rows.push_back(Ratio(jobs, "inorder4k", 0, 2, "2. 4 KiB blocks in order (toEnd = 0), throughput",
                       "≥ 0.90 × libcurl's one GET", 0.9, false));
  rows.push_back(Ratio(jobs, "dlex-large", 0, 1, "3. QL_DownloadFileEx of the large file into tmpfs, throughput",
                       "≥ 1.50 × libcurl (new handle, fwrite)", 1.5, false));
  rows.push_back(Ratio(jobs, "dlex-large", 3, 1,
                       "3. (bound) plain sockets, one GET, recv + write(2), in Quillon's column, throughput",
                       "≥ 1.50 × libcurl (for information)", 1.5, false, "", false));
  rows.push_back(Ratio(jobs, "dlex-large", 4, 1,
                       "3. (bound) plain sockets, one GET, splice(2) into the file, in Quillon's column, throughput",
                       "≥ 1.50 × libcurl (for information)", 1.5, false, "", false));
  rows.push_back(Memory(rss));
  rows.push_back(Ratio(jobs, "dlex-4k", 0, 1, "3. QL_DownloadFileEx of 4 KiB into tmpfs, time",
                       "≤ 1.00 × libcurl (new handle, fwrite)", 1.0, true));
  rows.push_back(Share(jobs, "readahead", 0, "4. random 4 KiB reads, read-ahead on: bytes fetched per byte delivered",
                       "≤ 2.00", 2.0, false, true));
  // The limit is passed but plays no part, because judged is false.
  rows.push_back(Share(jobs, "readahead", 1,
                       "4. random runs of 2 to 8 blocks in order, read-ahead on: bytes fetched per byte delivered",
                       "≤ 2.00 (for information)", 2.0, false, false));
  rows.push_back(Ratio(jobs, "tls-openread4k", 0, 1, "5. TLS: QL_OpenEx + 4 KiB read + close on a fresh source",
                       "≤ 1.00 × libcurl, new handle each time, time", 1.0, true));
  rows.push_back(Ratio(jobs, "tls-random4k", 0, 1, "5. TLS: 4 KiB at random offsets on a kept-alive connection",
                       "≤ 1.20 × libcurl kept alive, time", 1.2, true));
  rows.push_back(Ratio(jobs, "tls-openread4k", 2, 1,
                       "5. (bound) OpenSSL directly, a new connection, one SSL_CTX kept, in Quillon's column",
                       "≤ 1.00 × libcurl (for information)", 1.0, true, "", false));
  rows.push_back(Ratio(jobs, "tls-openread4k", 3, 1,
                       "5. (bound) OpenSSL directly, a new connection and a new SSL_CTX, in Quillon's column",
                       "≤ 1.00 × libcurl (for information)", 1.0, true, "", false));
  rows.push_back(Ratio(jobs, "tls-random4k", 2, 1,
                       "5. (bound) OpenSSL directly, one TLS connection kept open, in Quillon's column",
                       "≤ 1.20 × libcurl (for information)", 1.2, true, "", false));
  rows.push_back(Ratio(jobs, "tls-download", 0, 1, "5. TLS: QL_DownloadFileEx of the large file, throughput",
                       "≥ 1.00 × libcurl (new handle, fwrite)", 1.0, false));

  // Heading, alignment line and the loop below must keep the same nine columns in the same order.
  std::string out =
      "| job | Quillon | libcurl (or the reference named) | ratio | goal | met | Quillon: requests / "
      "connections / body bytes | reference: requests / connections / body bytes | load (1 min) |\n"
      "|---|---:|---:|---:|---|---|---:|---:|---:|\n";
  for (const Row& r : rows)
    out += "| " + r.job + " | " + r.quillon + " | " + r.reference + " | " + r.ratio + " | " + r.goal + " | " + r.met +
           " | " + r.quillonCounts + " | " + r.referenceCounts + " | " + r.load + " |\n";
  return out;
}

}  // namespace bench
