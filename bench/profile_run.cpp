/*
 * Turns a job key into a built job and runs one of its variants in a bare loop, so that a profiler
 * sees little besides that variant's operation. RunProfile builds the job, looks the variant up by
 * key, prepares it once and then samples it for each iteration, printing a summary to stderr. It
 * returns 0 on success, 1 when preparation or an operation fails, and 2 when the job or the
 * variant is unknown.
 */
#include "profile_run.h"

#include <cstdio>
#include <vector>

#include "jobs.h"

namespace bench {

// The order of the chain matters: the plain jobs are matched before the tlsPort test, so they
// build without a TLS listener. A key that gets as far as that test with tlsPort at 0 or below is
// refused, whether it names a TLS job or nothing. On false, *job is left as it was.
bool BuildJob(const Context& ctx, const std::string& key, Job* job) {
  if (key == "open")
    *job = MakeOpenJob(ctx);
  else if (key == "block4k")
    *job = MakeBlockJob(ctx, 4096);
  else if (key == "block64k")
    *job = MakeBlockJob(ctx, 65536);
  else if (key == "stream4k")
    *job = MakeStreamJob(ctx, 4096);
  else if (key == "stream64k")
    *job = MakeStreamJob(ctx, 65536);
  else if (key == "download4k")
    *job = MakeDownloadJob(ctx, key, kFile4K, *ctx.file4K);
  else if (key == "download1m")
    *job = MakeDownloadJob(ctx, key, kFile1M, *ctx.file1M);
  else if (key == "download1g")
    *job = MakeDownloadJob(ctx, key, ServedFile{kLargeName, ctx.fileLarge->size()}, *ctx.fileLarge);
  else if (key == "registry")
    *job = MakeRegistryJob(ctx);
  else if (key == "openread4k")
    *job = MakeOpenReadJob(ctx);
  else if (key == "downloadex4k")
    *job = MakeDownloadExJob(ctx);
  else if (key == "redirect")
    *job = MakeRedirectJob(ctx);
  else if (key == "ka-random4k")
    *job = MakeKeptAliveBlockJob(ctx, key, Target{ctx.Url(kRandomName), ctx.fileRandom, "", false});
  else if (key == "stop")
    *job = MakeStopJob(ctx);
  else if (key == "inorder4k")
    *job = MakeInOrderJob(ctx);
  else if (key == "readahead")
    *job = MakeReadAheadJob(ctx);
  else if (key == "dlex-large")
    *job = MakeDownloadAgainstCurlJob(ctx, key, Target{ctx.Url(kLargeName), ctx.fileLarge, "", false});
  else if (key == "dlex-4k")
    *job = MakeDownloadAgainstCurlJob(ctx, key, Target{ctx.Url(kFile4K.name), ctx.file4K, "", false});
  else if (ctx.tlsPort <= 0)
    return false;  // the TLS jobs need nginx's TLS listener
  else if (key == "tls-openread4k")
    *job = MakeFreshTlsReadJob(ctx);
  else if (key == "tls-random4k")
    *job = MakeKeptAliveBlockJob(ctx, key, Target{ctx.TlsUrl(kRandomName), ctx.fileRandom, ctx.caFile, true});
  else if (key == "tls-download")
    *job = MakeDownloadAgainstCurlJob(ctx, key, Target{ctx.TlsUrl(kLargeName), ctx.fileLarge, ctx.caFile, true});
  else
    return false;
  return true;
}

int RunProfile(const Context& ctx, const Options& o) {
  Job job;
  if (!BuildJob(ctx, o.job, &job)) {
    std::fprintf(stderr, "unknown job %s (TLS jobs need --tls-port and --ca-file)\n", o.job.c_str());
    return 2;
  }
  for (const Variant& v : job.variants) {
    if (v.key != o.variant) continue;
    // The variant's check is not run here, so prepare alone has to bring about the state that
    // sample relies on, as the registry job's does by resizing its set of open sources.
    if (v.prepare && !v.prepare()) return 1;
    std::vector<double> seconds;
    for (int i = 0; i < o.iterations; ++i) {
      double s = v.sample(static_cast<std::size_t>(i));
      // sample returns seconds, and a negative value means the operation failed. One failure ends
      // the run without a summary.
      if (s < 0) {
        std::fprintf(stderr, "%s/%s: operation %d failed\n", o.job.c_str(), o.variant.c_str(), i + 1);
        return 1;
      }
      seconds.push_back(s);
    }
    // The timed part alone, for quick comparisons; profilers see it all.
    Summary t = Summarize(seconds);
    std::fprintf(stderr, "%s/%s: %zu operations, median %.1f µs (%.1f – %.1f)\n", o.job.c_str(), o.variant.c_str(),
                 t.count, t.median * 1e6, t.min * 1e6, t.max * 1e6);
    return 0;
  }
  std::fprintf(stderr, "job %s has no variant %s\n", o.job.c_str(), o.variant.c_str());
  return 2;
}

}  // namespace bench
