// quillon get URL FILE (or -o FILE, -O, or - for standard output).
#include <filesystem>
#include <fstream>

#include "commands.h"
#include "console.h"
#include "copy.h"
#include "download.h"
#include "remote_name.h"
#include "source.h"
#include "verbose.h"

namespace quillon_cli {
namespace {

// Standard output takes the bytes in order as they arrive, over one request
// for the whole resource (or the -r range), with the progress on standard
// error, unless standard output is the terminal too: the bar is never drawn
// over the data.
ExitStatus GetToStandardOutput(const Options& options, const std::string& url) {
  Source source;
  ExitStatus status = kExitOk;
  if (!source.Open(url, options, &status)) return status;
  std::int32_t capability = source.Capability();
  ProgressDisplay display = console::IsTerminal(stdout) ? ProgressDisplay::None : DisplayFor(options);
  std::int64_t total = (capability & QL_CAP_LENGTH) ? source.Length() - options.offset : -1;
  if (total >= 0 && options.length >= 0 && options.length < total) total = options.length;
  Progress progress(display, total, console::Columns(stderr));
  RateLimit limit(options.limitRate);
  console::WatchInterrupt();
  QL_SetCallBack(source.handle(), StopRequested);
  CopyPlan plan = StreamingPlan(options);
  plan.toEnd = true;
  plan.progress = &progress;
  plan.stopOnInterrupt = true;
  plan.limit = &limit;
  status = CopyToStandardOutput(source, plan);
  verbose::Totals(options, source);
  return status;
}

// -r into a file: the download functions take no range, so the tool reads
// the range itself into a temporary file beside FILE, which replaces FILE
// only once every byte is in.
ExitStatus GetRangeToFile(const Options& options, const std::string& url, const std::string& file) {
  Source source;
  ExitStatus status = kExitOk;
  if (!source.Open(url, options, &status)) return status;
  std::filesystem::path target = std::filesystem::u8path(file);
  std::filesystem::path temporary = target;
  temporary += ".ql-range";
  std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
  if (!out) return Complain("cannot create " + Quoted(file + ".ql-range") + " beside the file", kExitWrite);
  Progress progress(DisplayFor(options), options.length, console::Columns(stderr));
  console::WatchInterrupt();
  QL_SetCallBack(source.handle(), StopRequested);
  CopyPlan plan;
  plan.start = options.offset;
  plan.length = options.length;
  plan.toEnd = true;
  plan.progress = &progress;
  plan.stopOnInterrupt = true;
  plan.write = [&out](const char* bytes, std::uint32_t count) {
    return static_cast<bool>(out.write(bytes, static_cast<std::streamsize>(count)));
  };
  plan.outName = Quoted(file);
  status = CopyToStandardOutput(source, plan);
  out.close();
  std::error_code error;
  if (status == kExitOk && !out) status = Complain("cannot write to " + Quoted(file), kExitWrite);
  if (status == kExitOk) std::filesystem::rename(temporary, target, error);
  if (status == kExitOk && error) status = Complain("cannot rename the range into " + Quoted(file), kExitWrite);
  if (status != kExitOk) std::filesystem::remove(temporary, error);
  verbose::Totals(options, source);
  return status;
}

}  // namespace

ExitStatus RunGet(const Options& options) {
  const std::string& url = options.operands[0];
  if (options.target == Target::StandardOutput) return GetToStandardOutput(options, url);
  std::string file = options.output;
  if (options.target == Target::RemoteName) {
    std::string problem = RemoteName(url, &file);
    if (!problem.empty()) return Complain(problem, kExitUsage);
  }
  if (options.ranged) return GetRangeToFile(options, url, file);
  return options.classic ? DownloadClassic(options, url, file) : DownloadExtended(options, url, file);
}

}  // namespace quillon_cli
