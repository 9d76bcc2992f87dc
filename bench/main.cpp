// The benchmark program: Quillon, libcurl and a plain-socket bound side by
// side against one nginx on loopback. See bench/README.md.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "context.h"
#include "curl_client.h"
#include "job.h"
#include "options.h"
#include "profile_run.h"
#include "report.h"
#include "rss_job.h"

namespace {

using namespace bench;

// The chain stops at the first file that fails to map, so the message printed is that file's.
bool MapFiles(const std::string& root, Reference* a, Reference* b, Reference* large, Reference* random) {
  std::string error;
  if (a->Map(root + "/" + kFile4K.name, &error) && b->Map(root + "/" + kFile1M.name, &error) &&
      large->Map(root + "/" + kLargeName, &error) && random->Map(root + "/" + kRandomName, &error))
    return true;
  std::fprintf(stderr, "%s (run `quillon_bench generate` first)\n", error.c_str());
  return false;
}

std::string Self() {
  char path[4096];
  // readlink does not end the path with a null byte, so the string is built from the returned
  // length. On failure the result is empty.
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

bool Selected(const Options& o, const std::string& key) {
  // Commas around both sides make only whole names match: "open" does not select "openread4k".
  // Spaces are not trimmed, so "open, stop" selects only "open". An empty list selects everything.
  return o.jobs.empty() || ("," + o.jobs + ",").find("," + key + ",") != std::string::npos;
}

int RunAll(const Context& ctx, const Options& o) {
  // The newest goals first, then the extended interface's first jobs: the
  // time limit cuts the last.
  const char* order[] = {"ka-random4k",  "inorder4k",    "readahead",  "dlex-large",   "dlex-4k",    "tls-openread4k",
                         "tls-random4k", "tls-download", "openread4k", "downloadex4k", "redirect",   "open",
                         "block4k",      "block64k",     "stream4k",   "stream64k",    "download4k", "download1m",
                         "download1g",   "registry",     "stop"};
  std::vector<JobResult> results;
  for (const char* key : order) {
    if (!Selected(o, key)) continue;
    Job job;
    // A job that cannot be built is left out of the results and the run goes on; the report then
    // shows its rows as not run.
    if (!BuildJob(ctx, key, &job)) {
      std::fprintf(stderr, "  %s: skipped (no TLS listener given)\n", key);
      continue;
    }
    // The deadline is one fixed point in time shared by all jobs, so time used by early ones is
    // lost to later ones.
    results.push_back(RunJob(job, ctx.deadline));
  }
  std::vector<RssResult> rss;
  // Not part of the order above: it has its own key and result type, and runs after the timed
  // jobs.
  if (Selected(o, "rss")) rss = RunRssJob(ctx, Self());
  std::string text = Report(results, rss);
  if (o.out.empty() || o.out == "-") {
    std::fputs(text.c_str(), stdout);
    return 0;
  }
  std::FILE* f = std::fopen(o.out.c_str(), "w");
  // fclose is checked too, because buffered text may meet a full disk only when it is flushed.
  if (f == nullptr || std::fputs(text.c_str(), f) < 0 || std::fclose(f) != 0) {
    std::fprintf(stderr, "cannot write %s\n", o.out.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

// Exits with 2 for a wrong command line and 1 when the work itself fails.
int main(int argc, char** argv) {
  Options o;
  std::string error;
  if (!ParseOptions(argc, argv, &o, &error)) {
    std::fprintf(stderr, "%s\n%s", error.c_str(), Usage().c_str());
    return 2;
  }
  if (o.command == "generate") {
    if (o.root.empty() || !GenerateFiles(o.root, o.largeSize, o.randomSize, &error)) {
      std::fprintf(stderr, "%s\n", o.root.empty() ? "--root is required" : error.c_str());
      return 1;
    }
    return 0;
  }
  // Handled before the files are mapped and curl is initialised, so main adds neither to the
  // process whose memory is measured.
  if (o.command == "rss-child") return RunRssChild(o);
  if (o.command != "run" && o.command != "profile") {
    std::fprintf(stderr, "unknown command %s\n%s", o.command.c_str(), Usage().c_str());
    return 2;
  }
  if (o.port <= 0 || o.root.empty() || o.work.empty()) {
    std::fprintf(stderr, "--port, --root and --work are required\n");
    return 2;
  }
  // A last resort should a server stall past every receive timeout: the
  // run ends on its own well after its time limit.
  ::alarm(static_cast<unsigned>(o.timeLimit) + 300);

  // The context stores pointers to these, so they must stay alive until RunAll or RunProfile has
  // returned.
  Reference file4K, file1M, fileLarge, fileRandom;
  if (!MapFiles(o.root, &file4K, &file1M, &fileLarge, &fileRandom) || !curl::GlobalInit()) return 1;
  Context ctx;
  ctx.port = o.port;
  // Without a CA file the TLS port is forced to 0, even if one was given.
  ctx.tlsPort = o.caFile.empty() ? 0 : o.tlsPort;
  ctx.caFile = o.caFile;
  ctx.root = o.root;
  ctx.work = o.work;
  ctx.quick = o.quick;
  // Only a profile run can switch off the byte comparison; "run" ignores noVerify.
  ctx.verify = !(o.command == "profile" && o.noVerify);
  ctx.file4K = &file4K;
  ctx.file1M = &file1M;
  ctx.fileLarge = &fileLarge;
  ctx.fileRandom = &fileRandom;
  // Converts to milliseconds so that a fractional limit survives: 1.5 becomes 1500 ms.
  ctx.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(o.timeLimit * 1000));
  return o.command == "run" ? RunAll(ctx, o) : RunProfile(ctx, o);
}
