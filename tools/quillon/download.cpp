// get through QL_DownloadFileEx: the library reports progress itself, with
// the length as soon as it knows it. The bytes go to a temporary file beside
// the target, so an interrupted or failed download leaves the target as it was.
#include "download.h"

#include <filesystem>

#include "console.h"
#include "deadline.h"
#include "progress.h"
#include "rate_limit.h"
#include "source.h"
#include "verbose.h"
#include "wide_text.h"

namespace quillon_cli {
namespace {

struct Transfer {
  Progress* progress;
  RateLimit* limit;
  std::int64_t total = -1;
  std::int64_t done = 0;
};

// Called before every receive and while the library waits (a connect, a
// handshake, a stalled receive): a Ctrl-C, SIGTERM or SIGHUP is answered at
// once, even while the rate limit holds the download back.
int32_t QL_CALL OnProgress(int64_t done, int64_t total, void* context) {
  Transfer& transfer = *static_cast<Transfer*>(context);
  if (console::Interrupted() || deadline::Passed()) return 1;
  if (total != transfer.total) transfer.progress->SetTotal(transfer.total = total);
  transfer.done = done;
  transfer.progress->Show(done);
  transfer.limit->Wait(done);
  return console::Interrupted() || deadline::Passed() ? 1 : 0;
}

}  // namespace

bool Exists(const std::string& file) {
  std::error_code error;
  return std::filesystem::symlink_status(std::filesystem::u8path(file), error).type() !=
         std::filesystem::file_type::not_found;
}

ExitStatus DownloadExtended(const Options& options, const std::string& url, const std::string& file) {
  if (options.verbose) {
    // The download reads on a source of its own, whose status and counters
    // stay inside the library: -v opens the URL once more to show them.
    verbose::Line(options, "-v opens the URL first to report what the server says; the download then asks again");
    Source probe;
    ExitStatus status = kExitOk;
    if (!probe.Open(url, options, &status)) return status;
    verbose::Totals(options, probe, "that look: ");
  }
  verbose::Line(options,
                "downloading " + Quoted(url) + " to " + Quoted(file) + " with QL_DownloadFileEx, " +
                    (options.resume ? "through " + Quoted(file + ".part") : "through a temporary file beside it"));
  bool existed = Exists(file);
  Progress progress(DisplayFor(options), -1, console::Columns(stderr));
  RateLimit limit(options.limitRate);
  Transfer transfer{&progress, &limit};
  console::WatchInterrupt();

  QL_OpenParams params = HttpParams(options);
  QL_OpenOptions open = OpenOptionsFor(options, url);
  if (options.resume) open.flags |= QL_DOWNLOAD_RESUME;
  console::ClearThreadError();
  std::int32_t result =
      QL_DownloadFileEx(&params, Utf16FromUtf8(url).data(), Utf16FromUtf8(file).data(), &open, OnProgress, &transfer);
  // Read at once: printing could replace the thread's value.
  std::int32_t code = result == 1 ? QL_OK : QL_GetLastError(nullptr);
  if (result != 1) {
    progress.Abandon();
    std::string what = "cannot download " + Quoted(url) + " to " + Quoted(file);
    if (code == QL_ERR_CANCELLED && deadline::Passed()) {
      std::string kept = options.resume && Exists(file + ".part") ? "; " + Quoted(file + ".part") + " is kept" : "";
      return Complain(what + ": timed out: " + deadline::Exceeded() + kept, kExitTimeout);
    }
    if (code == QL_ERR_CANCELLED && options.resume && Exists(file + ".part"))
      return Complain("interrupted; " + Quoted(file + ".part") + " is kept: the same command continues it",
                      kExitInterrupted);
    if (code == QL_ERR_CANCELLED)
      return Complain(existed ? "interrupted; " + Quoted(file) + " is as it was" : "interrupted; no file was left",
                      kExitInterrupted);
    if (code == QL_OK) return Complain(what + ": the library refused the URL or the file name", kExitBadUrl);
    std::string detail = FailureDetail(nullptr);
    if (code == 10060 && deadline::Passed()) detail += ": " + deadline::Exceeded();
    return Fail(what, code, detail);
  }
  progress.Finish(transfer.done);
  verbose::Line(options,
                std::to_string(transfer.done) + " bytes written to " + Quoted(file) + " in " + progress.ElapsedText());
  return kExitOk;
}

}  // namespace quillon_cli
