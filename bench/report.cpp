/*
 * Renders the measured results as one Markdown text: tables of medians, request counts and memory
 * growth, then a verdict for each goal. Report joins the sections, and the table functions read
 * the job and RSS results without changing them. Goals find their jobs by key and their variants
 * by position, so both must agree with the code that builds the jobs. A result that was not
 * measured still gets its row, marked as such, instead of dropping out of the report.
 */
#include "report.h"

#include <cstdio>

#include "jobs.h"

namespace bench {
namespace {

// The text is cut at 63 characters, so this suits a single number with its unit, not whole
// sentences.
std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Microseconds keep one decimal below 100 and none from there on: 42.37 becomes "42.4 µs" and
// 250.4 becomes "250 µs".
std::string Value(Unit unit, double v) {
  if (unit == Unit::kMegabytesPerSecond) return Format("%.0f MB/s", v);
  return Format(v < 100 ? "%.1f µs" : "%.0f µs", v);
}

// The same rounding as Value without the unit, for the ends of a range that stands beside a value
// with its unit.
std::string Number(Unit unit, double v) {
  if (unit == Unit::kMegabytesPerSecond) return Format("%.0f", v);
  return Format(v < 100 ? "%.1f" : "%.0f", v);
}

const JobResult* FindJob(const std::vector<JobResult>& jobs, const std::string& key) {
  for (const JobResult& j : jobs)
    if (j.key == key) return &j;
  return nullptr;
}

// Covers a job that was not run, a variant the job does not have and a variant without samples.
// Ratio indexes variants unchecked, so callers test both variants with this first.
bool Measured(const JobResult* job, std::size_t v) {
  return job != nullptr && v < job->variants.size() && job->variants[v].summary.count > 0;
}

// Quillon's median over the other variant's: a time ratio for jobs in µs, a
// throughput ratio for jobs in MB/s, as each goal is phrased.
double Ratio(const JobResult& job, std::size_t top, std::size_t bottom) {
  double b = job.variants[bottom].summary.median;
  // A zero median in the denominator gives 0 instead of a division by zero.
  return b > 0 ? job.variants[top].summary.median / b : 0;
}

std::string JobTable(const std::vector<JobResult>& jobs) {
  std::string out =
      "| job | variant | median | min – max | samples | ratio |\n"
      "|---|---|---:|---:|---:|---:|\n";
  for (const JobResult& job : jobs) {
    for (std::size_t v = 0; v < job.variants.size(); ++v) {
      const VariantResult& r = job.variants[v];
      // The job's title appears only in its first row; the rows below leave the cell blank so that
      // they read as one group.
      out += "| " + (v == 0 ? job.title : std::string()) + " | " + r.name;
      if (!r.note.empty()) out += " (" + r.note + ")";
      if (r.summary.count == 0) {
        out += " | — | — | 0 | — |\n";
        continue;
      }
      out += " | " + Value(job.unit, r.summary.median) + " | " + Number(job.unit, r.summary.min) + " – " +
             Number(job.unit, r.summary.max) + " | " + std::to_string(r.summary.count) + " | ";
      // The first variant is the reference in both directions. With a first median of 80 and this
      // row's at 100, the cell shows 1.25 when rowOverFirst is set and 0.80 otherwise. It stays
      // empty if the first variant has no samples.
      if (v == 0)
        out += job.rowOverFirst ? "1" : "—";
      else if (Measured(&job, 0))
        out += Format("%.2f", job.rowOverFirst ? Ratio(job, v, 0) : Ratio(job, 0, v));
      out += " |\n";
    }
  }
  return out;
}

// A negative count means that the number could not be had, which must not be mistaken for a real
// zero.
std::string Count(std::int64_t n) { return n < 0 ? "—" : std::to_string(n); }

// One operation of each variant that counted, untimed: what Quillon's
// QL_GetInfo says beside what nginx's totals moved by.
std::string CounterTable(const std::vector<JobResult>& jobs) {
  std::string out;
  for (const JobResult& job : jobs) {
    for (std::size_t v = 0; v < job.variants.size(); ++v) {
      const VariantResult& r = job.variants[v];
      if (!r.counted) continue;
      const Counters& c = r.counters;
      out += "| " + job.title + " | " + r.name + " | " + Count(c.requests) + " | " + Count(c.connections) + " | " +
             Count(c.bytes) + " | " + Count(c.serverRequests) + " | " + Count(c.serverConnections) + " |\n";
    }
  }
  // Without counted variants the result is empty, not a bare header; Counted relies on this to
  // leave out the whole section.
  if (out.empty()) return out;
  return "| job | variant | requests | connections | body bytes | requests at nginx | connections at nginx "
         "|\n"
         "|---|---|---:|---:|---:|---:|---:|\n" +
         out;
}

// Idle, peak and growth are summarized separately, so the median growth need not equal the median
// peak minus the median idle size.
std::string RssTable(const std::vector<RssResult>& rss) {
  std::string out =
      "| variant | idle VmHWM | peak VmHWM | growth, median | growth, min – max | samples |\n"
      "|---|---:|---:|---:|---:|---:|\n";
  for (const RssResult& r : rss) {
    out += "| " + r.name + (r.note.empty() ? "" : " (" + r.note + ")") + " | ";
    if (r.growthKiB.count == 0) {
      out += "— | — | — | — | 0 |\n";
      continue;
    }
    out += Format("%.0f KiB", r.idleKiB.median) + " | " + Format("%.0f KiB", r.peakKiB.median) + " | " +
           Format("%.0f KiB", r.growthKiB.median) + " | " + Format("%.0f", r.growthKiB.min) + " – " +
           Format("%.0f KiB", r.growthKiB.max) + " | " + std::to_string(r.growthKiB.count) + " |\n";
  }
  return out;
}

// One row of the goal table, in one of two forms. A ratio goal uses value, limit and atMost; a
// check goal uses shown, required and checkMet. In both, a goal whose measured flag is still false
// is reported as not met.
struct Goal {
  std::string text;
  bool measured = false;
  double value = 0;
  double limit = 0;
  bool atMost = true;  // value ≤ limit; otherwise value ≥ limit
  std::string bound;   // what limits the ratio, for a goal not met
  // A check of counts rather than a ratio: shown as text, met as decided.
  bool isCheck = false;
  std::string shown;
  std::string required;
  bool checkMet = false;
};

// The starting point of the ratio goals: a caller that lacks the samples returns it unchanged, and
// the row still shows the goal's text and limit.
Goal Unmeasured(std::string text, double limit, bool atMost) {
  Goal g;
  g.text = std::move(text);
  g.limit = limit;
  g.atMost = atMost;
  return g;
}

// Quillon against a libcurl variant: the plain-socket bound doing the same
// requests shows how far any client of this design can go.
Goal AgainstCurl(const std::vector<JobResult>& jobs, const std::string& key, std::string text, double limit,
                 bool atMost) {
  Goal g = Unmeasured(std::move(text), limit, atMost);
  const JobResult* job = FindJob(jobs, key);
  // Only Quillon and libcurl are needed for the verdict; the bound just adds an explanation. With
  // medians of 60, 100 and 50 µs for Quillon, libcurl and the bound, the goal's value is 0.60, and
  // the explanation gives 0.50 × libcurl for the bound and 1.20 × the bound for Quillon.
  if (!Measured(job, kQuillon) || !Measured(job, kCurlFresh)) return g;
  g.measured = true;
  g.value = Ratio(*job, kQuillon, kCurlFresh);
  if (Measured(job, kBound))
    g.bound = "the plain-socket bound, making the same requests, reaches " +
              Format("%.2f", Ratio(*job, kBound, kCurlFresh)) + " × libcurl in this run, Quillon " +
              Format("%.2f", Ratio(*job, kQuillon, kBound)) + " × the bound";
  return g;
}

Goal AgainstBound(const std::vector<JobResult>& jobs, const std::string& key, std::string text, double limit,
                  bool atMost) {
  Goal g = Unmeasured(std::move(text), limit, atMost);
  const JobResult* job = FindJob(jobs, key);
  if (!Measured(job, kQuillon) || !Measured(job, kBound)) return g;
  g.measured = true;
  g.value = Ratio(*job, kQuillon, kBound);
  // Times are explained by their difference and throughputs by both values: 115 against 100 µs
  // reads as 15.0 µs more per operation. The text is printed only for a missed goal.
  double q = job->variants[kQuillon].summary.median, b = job->variants[kBound].summary.median;
  g.bound =
      job->unit == Unit::kMicroseconds
          ? "Quillon spends " + Format("%.1f", q - b) + " µs per operation more than the same requests on plain sockets"
          : "Quillon moves " + Format("%.0f", q) + " MB/s against the bound's " + Format("%.0f", b) + " MB/s";
  return g;
}

// Quillon's extended call (variant 0) against another variant's median,
// with the one-request plain-socket bound beside it for a goal not met.
Goal Between(const std::vector<JobResult>& jobs, const std::string& key, std::size_t against, std::string text,
             double limit) {
  Goal g = Unmeasured(std::move(text), limit, true);
  const JobResult* job = FindJob(jobs, key);
  if (!Measured(job, 0) || !Measured(job, against)) return g;
  g.measured = true;
  g.value = Ratio(*job, 0, against);
  // The bound is taken to be the job's last variant, so a job used here has to list it last. The
  // subtraction cannot wrap, because Measured has already shown that variant 0 exists.
  std::size_t bound = job->variants.size() - 1;
  if (Measured(job, bound))
    g.bound = "the plain-socket bound's one GET takes " + Format("%.2f", Ratio(*job, bound, against)) + " × " +
              job->variants[against].name + "'s time in this run; " + job->variants[0].name + " takes " +
              Format("%.2f", Ratio(*job, 0, bound)) + " × the bound's";
  return g;
}

// Zero gets a plus sign too, so an unchanged count reads "+0", as in the required column.
std::string Signed(std::int64_t n) { return (n >= 0 ? "+" : "") + std::to_string(n); }

// The open through the 302 against the direct one, by what Quillon and
// nginx counted: one request more, no connection more, and no body bytes
// more than the 302's own.
Goal RedirectCheck(const std::vector<JobResult>& jobs) {
  Goal g;
  g.text = "open through one 302 costs one request more and nothing else (through − direct)";
  g.isCheck = true;
  g.required = "requests +1, connections +0, body bytes +0 … +the 302's body";
  const JobResult* job = FindJob(jobs, "redirect");
  // Both opens must have been counted, the direct one as variant 0 and the redirected one as
  // variant 1. Otherwise the goal goes back unmeasured, with the general wording of what is
  // required.
  if (job == nullptr || job->variants.size() < 2 || !job->variants[0].counted || !job->variants[1].counted) return g;
  const Counters& d = job->variants[0].counters;
  const Counters& r = job->variants[1].counters;
  if (d.requests < 0 || r.requests < 0) return g;
  g.measured = true;
  std::int64_t requests = r.requests - d.requests, connections = r.connections - d.connections,
               bytes = r.bytes - d.bytes;
  g.shown = "requests " + Signed(requests) + ", connections " + Signed(connections) + ", body bytes " + Signed(bytes);
  // nginx's totals can only veto. When either side lacks them, Quillon's own counts decide alone;
  // when both have them, they too must show one request more and no connection more.
  bool serverAgrees = true;
  if (d.serverRequests >= 0 && r.serverRequests >= 0) {
    std::int64_t sr = r.serverRequests - d.serverRequests, sc = r.serverConnections - d.serverConnections;
    g.shown += "; at nginx: requests " + Signed(sr) + ", connections " + Signed(sc);
    serverAgrees = sr == 1 && sc == 0;
  }
  // An unknown body size, stored as a negative number, allows no extra bytes at all. With a 302
  // body of 150 bytes, a difference of +150 passes and +151 fails.
  std::int64_t allowed = job->redirectBodyBytes < 0 ? 0 : job->redirectBodyBytes;
  g.required = "requests +1, connections +0, body bytes +0 … +" + std::to_string(allowed) + " (the 302's body)";
  g.checkMet = requests == 1 && connections == 0 && bytes >= 0 && bytes <= allowed && serverAgrees;
  if (!g.checkMet) g.bound = "see the counts in \"Requests per operation\"";
  return g;
}

// Collects the goals in the order they are shown, then renders them, gathering explanations of
// missed goals in a separate list below the table. A key that matches no job is no error here: its
// row just says "not measured".
std::string GoalTable(const std::vector<JobResult>& jobs, const std::vector<RssResult>& rss) {
  std::vector<Goal> goals;
  goals.push_back(
      AgainstCurl(jobs, "open", "open ≤ 0.7 × libcurl's two requests (fresh connections), time", 0.7, true));
  goals.push_back(AgainstCurl(jobs, "block4k", "4 KiB block ≤ 0.8 × libcurl with fresh connections, time", 0.8, true));
  goals.push_back(AgainstBound(jobs, "block4k", "4 KiB block within 1.1 × the plain-socket bound, time", 1.1, true));
  goals.push_back(AgainstCurl(jobs, "download1g", "download of 1 GiB ≥ 1.25 × libcurl, throughput", 1.25, false));
  goals.push_back(
      AgainstBound(jobs, "download1g", "download of 1 GiB ≥ 0.95 × the plain-socket bound, throughput", 0.95, false));
  Goal memory =
      Unmeasured("peak RSS of the 1 GiB download within 2 MiB of the idle process (largest growth, KiB)", 2048, true);
  // Only the first RSS entry is judged, so the order of that list matters. The largest growth
  // counts, not the median: samples of 900, 1200 and 2100 KiB miss the 2048 KiB limit.
  if (!rss.empty() && rss[0].growthKiB.count > 0) {
    memory.measured = true;
    memory.value = rss[0].growthKiB.max;
  }
  goals.push_back(memory);
  goals.push_back(AgainstBound(jobs, "stream64k", "streaming 64 KiB reads ≥ 0.95 × the plain-socket bound, throughput",
                               0.95, false));
  Goal registry = Unmeasured("QL_Open with 1,000 sources open ≤ 1.5 × with one, time", 1.5, true);
  const JobResult* job = FindJob(jobs, "registry");
  // Positions 0 and 2 are the variants with 1 and 1,000 sources open, in the order MakeRegistryJob
  // adds them; the one with 100 is not judged. Adding a size in between would shift what is
  // compared here.
  if (Measured(job, 0) && Measured(job, 2)) {
    registry.measured = true;
    registry.value = Ratio(*job, 2, 0);
  }
  goals.push_back(registry);
  goals.push_back(
      Between(jobs, "openread4k", 1, "QL_OpenEx + first 4 KiB read ≤ 0.6 × QL_Open + the same read, time", 0.6));
  // The number after the key is the position of the variant compared against. It has to follow any
  // reordering in the job, since nothing here checks the variant's name.
  goals.push_back(Between(jobs, "downloadex4k", 2,
                          "QL_DownloadFileEx of 4 KiB ≤ 1.1 × libcurl's one GET (fresh connection), time", 1.1));
  goals.push_back(RedirectCheck(jobs));

  std::string out = "| goal | measured | limit | met |\n|---|---:|---:|---|\n";
  std::string notes;
  for (const Goal& g : goals) {
    if (g.isCheck) {
      bool met = g.measured && g.checkMet;
      out += "| " + g.text + " | " + (g.measured ? g.shown : "not measured") + " | " + g.required + " | " +
             (met ? "met" : "**not met**") + " |\n";
      // A check that was not measured gets no note, because it has no counts to point to.
      if (g.measured && !met) notes += "- " + g.text + ": not met; " + g.bound + ".\n";
      continue;
    }
    // The verdict uses the unrounded value, so a ratio of 1.104 is shown as 1.10 and still misses
    // a limit of 1.10.
    bool met = g.measured && (g.atMost ? g.value <= g.limit : g.value >= g.limit);
    // The limit's size picks the format for both cells: the memory goal's 2048 prints without
    // decimals, and ratios such as 0.7 print with two.
    const char* format = g.limit >= 100 ? "%.0f" : "%.2f";
    out += "| " + g.text + " | " + (g.measured ? Format(format, g.value) : "not measured") + " | " +
           (g.atMost ? "≤ " : "≥ ") + Format(format, g.limit) + " | " + (met ? "met" : "**not met**") + " |\n";
    if (g.measured && !met && !g.bound.empty()) notes += "- " + g.text + ": not met; " + g.bound + ".\n";
  }
  if (!notes.empty())
    out +=
        "\nWhat bounds the goals not met (the profile behind it: bench/README.md, Profile and "
        "Findings):\n\n" +
        notes;
  return out;
}

// Adds the heading and explanation only when there are rows to show, so that Report can append the
// result unconditionally.
std::string Counted(const std::vector<JobResult>& jobs) {
  std::string table = CounterTable(jobs);
  if (table.empty()) return table;
  return "\n## Requests per operation\n\n"
         "One untimed operation of each variant that counts, after its check: requests, connections and body "
         "bytes (read-ahead included) as Quillon's QL_GetInfo reports them for the source (— where there is "
         "no handle to ask), and how far nginx's stub_status totals moved during it (its own two status "
         "requests taken out).\n\n" +
         table;
}

}  // namespace

// The sections follow each other directly in the string, so each piece has to bring its own blank
// lines; without one before a heading or table, Markdown could run it into the text above.
std::string Report(const std::vector<JobResult>& jobs, const std::vector<RssResult>& rss) {
  return "## Persistent connections, read-ahead, downloads and TLS\n\n"
         "One row per goal: Quillon's median and libcurl's (or the reference the row names), their "
         "ratio, and what each client counted over all the job's timed samples (Quillon: QL_GetInfo; "
         "libcurl: one request per transfer, CURLINFO_NUM_CONNECTS, CURLINFO_SIZE_DOWNLOAD_T); for "
         "QL_DownloadFileEx, which leaves no handle to ask, nginx's count of one download. Every row's "
         "variants in detail are in the next table.\n\n" +
         KeptAliveReport(jobs, rss) +
         "\n## Results\n\n"
         "Medians over all samples; min – max in the same unit. Ratio: Quillon's median (the job's first "
         "row) over the row's "
         "(a time ratio for µs, below 1 is faster; a throughput ratio for MB/s, above 1 is faster); for the "
         "registry and redirect jobs, the row's median over the first row's.\n\n" +
         JobTable(jobs) + Counted(jobs) +
         "\n## Peak memory of a download of the large file\n\n"
         "Each sample is a child process: VmHWM from /proc/self/status when idle (libraries loaded, "
         "handle made, nothing transferred) and after the download.\n\n" +
         RssTable(rss) + "\n## Goals\n\n" + GoalTable(jobs, rss);
}

}  // namespace bench
