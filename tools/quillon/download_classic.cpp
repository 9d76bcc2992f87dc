// get --classic: the resource into a file through QL_DownloadFile.
//
// That function reports no progress, but it polls the cancel function before
// every block of at most 64 KiB, so counting the polls tells how far it got;
// the length comes from a separate open first, since the download opens the
// URL on a source of its own. Ctrl-C makes the poll answer "stop", and the
// library then deletes the partial file.
#include <algorithm>
#include <filesystem>

#include "console.h"
#include "deadline.h"
#include "download.h"
#include "progress.h"
#include "rate_limit.h"
#include "source.h"
#include "verbose.h"
#include "wide_text.h"

namespace quillon_cli {
namespace {

constexpr std::int64_t kBlock = 65536;

struct Download {
  Progress* progress;
  RateLimit* limit;
  std::int64_t total;  // < 0 when unknown
  std::int64_t polls = 0;
};

Download* current = nullptr;

int32_t QL_CALL Poll(void) {
  Download& d = *current;
  if (console::Interrupted() || deadline::Passed()) return 1;
  // Every poll but the first follows a block that has been written.
  std::int64_t done = d.polls++ * kBlock;
  if (d.total >= 0) done = std::min(done, d.total);
  d.progress->Show(done);
  d.limit->Wait(done);
  return console::Interrupted() || deadline::Passed() ? 1 : 0;
}

std::int64_t FileSize(const std::string& name) {
  std::error_code error;
  auto size = std::filesystem::file_size(std::filesystem::u8path(name), error);
  return error ? 0 : static_cast<std::int64_t>(size);
}

}  // namespace

ExitStatus DownloadClassic(const Options& options, const std::string& url, const std::string& file) {
  std::int64_t total = -1;
  {
    Source probe;
    ExitStatus status = kExitOk;
    if (!probe.Open(url, options, &status)) return status;
    if (probe.Capability() & QL_CAP_LENGTH) total = probe.Length();
  }
  verbose::Line(options, "downloading " + Quoted(url) + " to " + Quoted(file) + " with QL_DownloadFile");
  ProgressDisplay display = DisplayFor(options);
  if (options.timeoutGiven && display != ProgressDisplay::None)
    Complain("note: a download always waits the library's default timeout; --timeout does not apply", kExitOk);

  Progress progress(display, total, console::Columns(stderr));
  RateLimit limit(options.limitRate);
  Download download{&progress, &limit, total};
  current = &download;
  console::WatchInterrupt();

  QL_OpenParams params = HttpParams(options);
  console::ClearThreadError();
  std::int32_t result = QL_DownloadFile(&params, Utf16FromUtf8(url).data(), Utf16FromUtf8(file).data(), Poll);
  // Read at once: printing could replace the thread's value.
  std::int32_t code = result == 1 ? QL_OK : QL_GetLastError(nullptr);
  if (result != 1) {
    progress.Abandon();
    std::string what = "cannot download " + Quoted(url) + " to " + Quoted(file);
    if (code == QL_ERR_CANCELLED && deadline::Passed())
      return Complain(what + ": timed out: " + deadline::Exceeded() + "; the partial file was removed", kExitTimeout);
    if (code == QL_ERR_CANCELLED)
      return Complain("interrupted; the partial " + Quoted(file) + " was removed", kExitInterrupted);
    if (code == QL_OK) return Complain(what + ": the transfer failed without a code", kExitFailed);
    return Fail(what, code, FailureDetail(nullptr));
  }
  progress.Finish(total >= 0 ? total : FileSize(file));
  return kExitOk;
}

}  // namespace quillon_cli
