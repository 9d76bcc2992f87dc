// quillon get URL FILE: the resource into a file through QL_DownloadFile.
//
// The library reports no progress, but it polls the cancel function before
// every block of at most 64 KiB, so counting the polls tells how far it got;
// the length comes from a separate open first, since the download opens the
// URL on a source of its own. Ctrl-C makes the poll answer "stop", and the
// library then deletes the partial file.
#include <algorithm>
#include <filesystem>
#include <thread>

#include "commands.h"
#include "console.h"
#include "progress.h"
#include "source.h"
#include "wide_text.h"

namespace quillon_cli {
namespace {

constexpr std::int64_t kBlock = 65536;
constexpr auto kNap = std::chrono::milliseconds(50);

struct Download {
  Progress* progress;
  std::int64_t total;      // < 0 when unknown
  std::int64_t limitRate;  // bytes per second, 0 for none
  std::int64_t polls = 0;
  std::chrono::steady_clock::time_point start;
};

Download* current = nullptr;

// Holds the next block back until the average rate is down to the limit,
// waking often enough to notice Ctrl-C.
void Throttle(const Download& d, std::int64_t done) {
  auto due = d.start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(static_cast<double>(done) / d.limitRate));
  while (!console::Interrupted()) {
    auto now = std::chrono::steady_clock::now();
    if (now >= due) return;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(due - now, kNap));
  }
}

int32_t QL_CALL Poll(void) {
  Download& d = *current;
  if (console::Interrupted()) return 1;
  if (d.polls == 0) d.start = std::chrono::steady_clock::now();
  // Every poll but the first follows a block that has been written.
  std::int64_t done = d.polls++ * kBlock;
  if (d.total >= 0) done = std::min(done, d.total);
  d.progress->Show(done);
  if (d.limitRate > 0) Throttle(d, done);
  return console::Interrupted() ? 1 : 0;
}

ProgressDisplay DisplayFor(const Options& options) {
  switch (options.progress) {
    case ProgressStyle::Bar: return ProgressDisplay::Bar;
    case ProgressStyle::None: return ProgressDisplay::None;
    default: return console::IsTerminal(stderr) ? ProgressDisplay::Bar : ProgressDisplay::Lines;
  }
}

std::int64_t FileSize(const std::string& name) {
  std::error_code error;
  auto size = std::filesystem::file_size(std::filesystem::u8path(name), error);
  return error ? 0 : static_cast<std::int64_t>(size);
}

}  // namespace

ExitStatus RunGet(const Options& options) {
  const std::string& url = options.operands[0];
  const std::string& file = options.operands[1];
  std::int64_t total = -1;
  {
    Source probe;
    ExitStatus status = kExitOk;
    if (!probe.Open(url, options, &status)) return status;
    if (probe.Capability() & QL_CAP_LENGTH) total = probe.Length();
  }
  ProgressDisplay display = DisplayFor(options);
  if (options.timeoutGiven && display != ProgressDisplay::None)
    Complain("note: a download always waits the library's default timeout; --timeout does not apply", kExitOk);

  Progress progress(display, total);
  Download download{&progress, total, options.limitRate, 0, {}};
  current = &download;
  console::WatchInterrupt();

  QL_OpenParams params = HttpParams(options);
  console::ClearThreadError();
  std::int32_t result = QL_DownloadFile(&params, Utf16FromUtf8(url).data(), Utf16FromUtf8(file).data(), Poll);
  // Read at once: printing could replace the thread's value.
  std::int32_t code = result == 1 ? QL_OK : QL_GetLastError(nullptr);
  if (result != 1) {
    progress.Abandon();
    if (code == QL_ERR_CANCELLED) return Complain("interrupted; the partial " + file + " was removed", kExitInterrupted);
    std::string what = "cannot download " + url + " to " + file;
    if (code == QL_OK) return Complain(what + ": the transfer failed without a code", kExitFailed);
    return Fail(what, code);
  }
  progress.Finish(total >= 0 ? total : FileSize(file));
  return kExitOk;
}

}  // namespace quillon_cli
